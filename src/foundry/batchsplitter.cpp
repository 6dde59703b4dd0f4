/*
 * Walks the text line by line, gathering lines until a separator and then keeping them as a batch
 * if they hold more than blanks and comments.
 */
#include "foundry/batchsplitter.h"

#include <QRegularExpression>

namespace tessel::foundry {

namespace {

bool isSeparator(const QString& line)
{
    // Built once and reused for each line. "go" and " GO -- next" match; "GO 5" and "GOTO" do not.
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*GO\s*(--.*)?$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(line).hasMatch();
}

bool holdsStatements(const QStringList& lines)
{
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1String("--")))
            return true;
    }
    return false;
}

} // namespace

QStringList splitBatches(const QString& text)
{
    QStringList batches;
    QStringList current;
    // Clears the gathered lines even when they are dropped, so two separators in a row add no
    // batch and skipped comments do not leak into the next one.
    auto flush = [&] {
        if (holdsStatements(current))
            batches.append(current.join(u'\n'));
        current.clear();
    };
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (isSeparator(line))
            flush();
        else
            current.append(line);
    }
    flush();
    return batches;
}

} // namespace tessel::foundry
