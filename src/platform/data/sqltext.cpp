/*
 * Reads SQL text just far enough to split scripts, turn named parameters into positional ones and
 * recognise a statement's kind and target, without a full parser. The work rests on maskCode,
 * which overwrites comments, and on request quoted text, with spaces while keeping the length. A
 * position found in the masked copy is therefore valid in the original, so functions search the
 * mask and cut from the statement itself. No function depends on an earlier call.
 */
#include "platform/data/sqltext.h"

#include <QRegularExpression>

namespace tessel::sqltext {

namespace {

bool isIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

} // namespace

namespace {

// How a backslash inside '...' is read: PostgreSQL's escape strings (E'...')
// take it as an escape; with standard_conforming_strings off, so does every
// string.
enum class Backslash { InEscapeStrings, InAllStrings };

QString maskCode(const QString& sql, bool maskLiterals, Backslash backslash)
{
    QString out = sql;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k) {
            if (out[k] != u'\n')
                out[k] = u' ';
        }
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            qsizetype end = sql.indexOf(u'\n', i);
            if (end < 0)
                end = n;
            blank(i, end);
            i = end;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? n : end + 2;
            blank(i, end);
            i = end;
        } else if (c == u'\'' || c == u'"') {
            // The E must stand alone as a prefix: in E'a\'b' the middle quote is escaped, but an E
            // that ends a longer word does not count. Double-quoted names never take backslash
            // escapes.
            const bool escapes = c == u'\''
                && (backslash == Backslash::InAllStrings
                    || (i > 0 && (sql[i - 1] == u'E' || sql[i - 1] == u'e')
                        && (i == 1 || !isIdentChar(sql[i - 2]))));
            qsizetype end = i + 1;
            while (end < n) {
                if (escapes && sql[end] == u'\\') {
                    end += 2;
                    continue;
                }
                if (sql[end] == c) {
                    // A doubled quote is a quote character within the text, so 'it''s' stays one
                    // literal.
                    if (end + 1 < n && sql[end + 1] == c) {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            // Skipping a backslash pair at the very end can carry the position past n, hence the
            // clamp.
            end = end < n ? end + 1 : n;
            if (maskLiterals)
                blank(i, end);
            i = end;
        } else if (c == u'$' && (i == 0 || !isIdentChar(sql[i - 1]))) {
            // PostgreSQL dollar quote: $tag$ ... $tag$ (the tag may be empty).
            qsizetype j = i + 1;
            // A tag cannot begin with a digit, which keeps a parameter such as $1 from being read
            // as an opening quote.
            while (j < n && isIdentChar(sql[j]) && !(j == i + 1 && sql[j].isDigit()))
                ++j;
            if (j < n && sql[j] == u'$') {
                // The tag includes both dollar signs, so $a$ is closed only by $a$ and a $b$ in
                // between is plain content.
                const QString tag = sql.mid(i, j - i + 1);
                qsizetype end = sql.indexOf(tag, j + 1);
                end = end < 0 ? n : end + tag.size();
                if (maskLiterals)
                    blank(i, end);
                i = end;
            } else {
                ++i;
            }
        } else {
            ++i;
        }
    }
    return out;
}

// Expects masked text, otherwise a semicolon in a string or comment would count. One closing
// semicolon is allowed; text without code also passes.
bool hasOneStatement(const QString& code)
{
    const qsizetype semi = code.indexOf(u';');
    return semi < 0 || code.mid(semi + 1).trimmed().isEmpty();
}

} // namespace

QString maskNonCode(const QString& sql, bool maskLiterals)
{
    return maskCode(sql, maskLiterals, Backslash::InEscapeStrings);
}

QStringList splitProcedureStatements(const QString& text)
{
    QStringList statements;
    QString current;
    const QStringList lines = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(u'\n');
    auto flush = [&] {
        // A piece holding only comments or blanks is dropped, but comments ahead of a real
        // statement stay with it.
        if (!maskNonCode(current, false).trimmed().isEmpty())
            statements.append(current.trimmed());
        current.clear();
    };
    for (const QString& line : lines) {
        current += line;
        current += u'\n';
        // A ";" that closes a line ends the statement, unless it sits in a comment.
        const QString code = maskNonCode(line, false);
        // The mask lets "SELECT 1; -- done" end a statement. A semicolon in mid-line does not
        // split, so "a; b;" on one line stays together.
        if (code.trimmed().endsWith(u';'))
            flush();
    }
    // The last statement may lack its semicolon.
    flush();
    return statements;
}

QStringList splitScriptBatches(const QString& script)
{
    QStringList batches;
    QString current;
    const QStringList lines = QString(script).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(u'\n');
    auto flush = [&] {
        if (!maskNonCode(current, false).trimmed().isEmpty())
            batches.append(current);
        current.clear();
    };
    for (const QString& line : lines) {
        // The separator must be alone on its line, in either case and with blanks around it; "GO
        // 5" remains part of the batch.
        if (line.trimmed().compare(QLatin1String("GO"), Qt::CaseInsensitive) == 0) {
            flush();
            continue;
        }
        current += line;
        current += u'\n';
    }
    flush();
    return batches;
}

// Names are listed once per occurrence, in the order of the question marks, so values can be bound
// by position: "a = :x OR b = :x" gives two marks and the names x, x.
PositionalStatement toPositional(const QString& statement)
{
    PositionalStatement result;
    const QString code = maskNonCode(statement, true);
    const qsizetype n = statement.size();
    result.sql.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        if (code[i] == u':') {
            // A cast is copied as a pair; otherwise the second colon of "d::date" would be met on
            // its own in the next round.
            if (i + 1 < n && code[i + 1] == u':') {
                result.sql += QLatin1String("::");
                i += 2;
                continue;
            }
            // A colon before a digit, as in an array slice [1:2], is copied unchanged. Colons in
            // literals and comments are blank in the mask and never get here.
            if (i + 1 < n && isIdentStart(code[i + 1]) && (i == 0 || code[i - 1] != u':')) {
                qsizetype j = i + 1;
                while (j < n && isIdentChar(code[j]))
                    ++j;
                result.names.append(statement.mid(i + 1, j - i - 1));
                result.sql += u'?';
                i = j;
                continue;
            }
        }
        result.sql += statement[i];
        ++i;
    }
    return result;
}

// Both readings must agree. In 'a\'; x' the first reading closes the string before the semicolon
// and finds a second statement, while the other sees one literal, so the result is false.
bool isSingleStatement(const QString& sql)
{
    // One statement however the server reads backslashes.
    return hasOneStatement(maskCode(sql, true, Backslash::InEscapeStrings))
        && hasOneStatement(maskCode(sql, true, Backslash::InAllStrings));
}

QString leadingKeyword(const QString& sql)
{
    const QString code = maskNonCode(sql, true);
    qsizetype i = 0;
    // Skips opening brackets too, so "(select 1)" gives SELECT. Text without a leading word gives
    // an empty string.
    while (i < code.size() && (code[i].isSpace() || code[i] == u'('))
        ++i;
    qsizetype j = i;
    while (j < code.size() && isIdentChar(code[j]))
        ++j;
    return code.mid(i, j - i).toUpper();
}

QString targetTable(const QString& sql)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(?:INSERT(?:\s+OR\s+\w+)?\s+INTO|REPLACE\s+INTO|UPDATE(?:\s+OR\s+\w+)?|DELETE\s+FROM)\s+(?:ONLY\s+)?((?:"[^"]+"|\[[^\]]+\]|`[^`]+`|[\w.]+)))"),
        QRegularExpression::CaseInsensitiveOption);
    // Literals stay visible because the table name may itself be quoted. The pattern is anchored
    // at the start, so a statement opening with WITH or SELECT gives an empty name.
    const QRegularExpressionMatch m = re.match(maskNonCode(sql, false));
    if (!m.hasMatch())
        return {};
    QString name = m.captured(1);
    // Drops a schema prefix: main.item becomes item. In a double-quoted name the dot belongs to
    // the name.
    if (name.contains(u'.') && !name.startsWith(u'"'))
        name = name.section(u'.', -1);
    if (name.size() >= 2 && (name.front() == u'"' || name.front() == u'[' || name.front() == u'`'))
        name = name.mid(1, name.size() - 2);
    return name;
}

std::optional<QString> dynamicStatementParameter(const QString& statement)
{
    static const QRegularExpression re(QStringLiteral(R"(^\s*EXECUTE\s+IMMEDIATE\s+:(\w+)\s*;?\s*$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    // The whole statement must have this form: "EXECUTE IMMEDIATE :sql;" gives sql, and anything
    // more than comments around it gives no value.
    const QRegularExpressionMatch m = re.match(maskNonCode(statement, false));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

} // namespace tessel::sqltext
