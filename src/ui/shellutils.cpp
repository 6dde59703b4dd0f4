/*
 * Text helpers that tidy dotted addresses and word the error boxes.
 */
#include "ui/shellutils.h"

#include <QStringList>

namespace tessel::ui {

QString NormalizeIPAddress(const QString& address)
{
    // Splitting an empty text would give one empty part, which the loop refuses.
    if (address.isEmpty())
        return {};
    QStringList parts = address.split(QLatin1Char('.'));
    for (QString& part : parts) {
        // Compared before trimming, so only a bare "*" passes: "010. 20.*.5" becomes "10.20.*.5",
        // while "10. *" throws, and so does the empty part in "10..5".
        if (part == QStringLiteral("*"))
            continue;
        bool ok = false;
        const int value = part.trimmed().toInt(&ok);
        if (!ok || value < 0 || value > 32767)
            throw std::invalid_argument("not a dotted address part: " + part.toStdString());
        part = QString::number(value);
    }
    return parts.join(QLatin1Char('.'));
}

QString RemoveSpaces(const QString& text)
{
    QString result = text;
    result.remove(QLatin1Char(' '));
    return result;
}

QString errorMessageText(qint64 number, const QString& source, const QString& description)
{
    // Source and description are filled in by one call, so a "%3" inside the source is not taken
    // for a placeholder.
    return QStringLiteral("%1. %2: %3").arg(number).arg(source, description);
}

QString generalErrorText(qint64 number, const QString& source, const QString& description)
{
    // The description comes before the source here: 5, "Store", "Not found" gives "5 Not found.
    // Store".
    return QStringLiteral("%1 %2. %3").arg(number).arg(description, source);
}

} // namespace tessel::ui
