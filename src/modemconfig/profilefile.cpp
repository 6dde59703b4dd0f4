/*
 * Loads the modem profile file and cuts its text into presets, one for each "[". Text from
 * loadProfileText() goes to readProfiles(), which looks up each key of profileKeys() in a preset's
 * piece and appends the results in that order. Users of ModemProfile::values depend on that order.
 */
#include "modemconfig/profilefile.h"

#include "modemix/codec/fieldreader.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace tessel::modemconfig {

const QStringList& profileKeys()
{
    static const QStringList keys{
        QStringLiteral("Port="), QStringLiteral("BaudRate="), QStringLiteral("Parity="), QStringLiteral("DataBits="),
        QStringLiteral("StopBits="), QStringLiteral("HandShaking="), QStringLiteral("TransmitPacing="),
        QStringLiteral("ReadyToSendDelay="), QStringLiteral("Mode="), QStringLiteral("UserInit="), QStringLiteral("MI="),
        QStringLiteral("MT="), QStringLiteral("BM="), QStringLiteral("DS="), QStringLiteral("BFR="),
        QStringLiteral("MEM1="), QStringLiteral("MEM2="), QStringLiteral("MEM3=")};
    return keys;
}

std::optional<QList<ModemProfile>> readProfiles(const QString& text)
{
    const QStringList pieces = text.split(u'[');
    // Empty text also splits into one piece but is no error: it gives an empty list.
    if (!text.isEmpty() && pieces.size() == 1)
        return std::nullopt;
    QList<ModemProfile> profiles;
    // Piece 0 is what stands before the first "[" and belongs to no preset.
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString& piece = pieces[i];
        ModemProfile profile;
        const qsizetype close = piece.indexOf(u']');
        if (close >= 0)
            profile.deviceName = piece.left(close);
        // A missing key still adds an empty text, so the positions never shift.
        for (const QString& key : profileKeys())
            profile.values.append(modemix::GetFieldValue(piece, key, 1));
        profiles.append(profile);
    }
    std::stable_sort(profiles.begin(), profiles.end(), [](const ModemProfile& a, const ModemProfile& b) {
        // Two nameless presets compare as equal, and the stable sort then keeps their file order.
        if (!a.deviceName || !b.deviceName)
            return !a.deviceName && b.deviceName;
        return *a.deviceName < *b.deviceName;
    });
    return profiles;
}

QString loadProfileText(const QString& folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("GSMDevices.ini")));
    // Opened without QIODevice::Text, which would drop the CR that GetFieldValue() needs to find a
    // value's end.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll());
}

} // namespace tessel::modemconfig
