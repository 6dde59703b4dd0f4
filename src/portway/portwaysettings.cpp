/*
 * Builds a complete PortwaySettings in one pass of Read. Stored texts come in through ReadText,
 * and numbers go on through ReadNumber, which checks their range and puts the default in place of
 * one it cannot use. Such a value does not end the read: a sentence about it goes into Problems,
 * and the caller still gets a full set to start with.
 */
#include "portway/portwaysettings.h"

#include "common/settings/reglib.h"
#include "common/text/utils.h"
#include "drawbox/serverhandler/addressfilter.h"

#include <limits>

namespace tessel {

namespace {

const QString kLoggingKey = QStringLiteral("Software\\Quillon\\TesselServer\\Logging");

QString ReadText(const RegLib& reg, const QString& key, const QString& name, const QString& fallback)
{
    QVariant value;
    reg.ReadRegValue(RegHive::LocalMachine, key, name, RegValueType::String, fallback, value);
    return value.toString();
}

// A whole number within [low, high] from the stored text; the default and a
// warning otherwise. Port numbers are left for the server to judge.
template <typename T>
T ReadNumber(const RegLib& reg, const QString& key, const QString& name, T fallback, qint64 low, qint64 high,
             QStringList& problems)
{
    // The default goes in as text, so a missing value parses back to it without a warning.
    const QString text = ReadText(reg, key, name, QString::number(fallback)).trimmed();
    bool ok = false;
    // Parsed as 64 bits and compared before the cast to T: 40000 for MaxSMTPCons fails the limit
    // 32767 instead of wrapping to a negative qint16.
    const qint64 value = text.toLongLong(&ok);
    if (ok && value >= low && value <= high)
        return T(value);
    problems << QStringLiteral("The setting %1 holds \"%2\", which is not a number from %3 to %4; %5 is used.")
                    .arg(name, text)
                    .arg(low)
                    .arg(high)
                    .arg(fallback);
    return fallback;
}

} // namespace

QString PortwaySettings::Key()
{
    return QStringLiteral("Software\\Quillon\\TesselServer\\Services\\Portway");
}

PortwaySettings PortwaySettings::Read()
{
    PortwaySettings s;
    const RegLib reg;
    const QString key = Key();
    s.DomainName = modUtils::GetDomainName(s.AuthDomain);
    constexpr qint64 kInt32 = std::numeric_limits<qint32>::max();
    s.SMTPSvrPort = ReadNumber<qint32>(reg, key, QStringLiteral("SMTPSvrPort"), 25, -kInt32, kInt32, s.Problems);
    s.MaxSMTPCons = ReadNumber<qint16>(reg, key, QStringLiteral("MaxSMTPCons"), 8, 1, 32767, s.Problems);
    s.AcceptIPs = ReadText(reg, key, QStringLiteral("AcceptIPs"), QString()).trimmed();
    // The counts tell whether any usable entry is left. With one unreadable entry out of two, the
    // warning ends at "only"; with one out of one, it adds that every client is refused.
    if (const QStringList unreadable = UnreadableEntries(s.AcceptIPs); !unreadable.isEmpty())
        s.Problems << QStringLiteral("The setting AcceptIPs holds \"%1\", which no client's address can match: entries are "
                                     "separated by \";\", each four numbers 0 to 255 or \"*\" joined by \".\". "
                                     "Clients are admitted by the other entries only%2.")
                          .arg(unreadable.join(QLatin1String("\", \"")),
                               unreadable.size() == s.AcceptIPs.split(QLatin1Char(';'), Qt::SkipEmptyParts).size()
                                   ? QStringLiteral(": there are none, so every client is refused")
                                   : QString());
    s.POP3SvrPort = ReadNumber<qint32>(reg, key, QStringLiteral("POP3SvrPort"), 110, -kInt32, kInt32, s.Problems);
    s.MaxPOP3Cons = ReadNumber<qint16>(reg, key, QStringLiteral("MaxPOP3Cons"), 32, 1, 32767, s.Problems);
    // A flag is on when its text reads as a number other than 0.
    s.ForceP3MsgDelete = ReadText(reg, key, QStringLiteral("ForceP3MsgDelete"), QStringLiteral("1")).trimmed().toInt() != 0;
    // Only the exact text "1" turns this on; "2" or "01" leaves it off, though either would turn
    // ForceP3MsgDelete on.
    s.OutboundService = ReadText(reg, key, QStringLiteral("OutboundService"), QStringLiteral("0")).trimmed() == QLatin1String("1");
    s.SMTPSrv = ReadText(reg, key, QStringLiteral("SMTPSrv"), QString()).trimmed();
    // Unlike the two listening ports, this one is held to its range here: 70000 gives 25 and a
    // warning.
    s.SMTPClntPort = ReadNumber<qint32>(reg, key, QStringLiteral("SMTPClntPort"), 25, 1, 65535, s.Problems);
    s.PollingOut = ReadNumber<qint32>(reg, key, QStringLiteral("PollingOut"), 30, 15, 60, s.Problems);
    s.OverrideDomain = ReadText(reg, key, QStringLiteral("OverrideDomain"), QStringLiteral("0")).trimmed().toInt() != 0;
    s.OverrideDN = ReadText(reg, key, QStringLiteral("OverrideDN"), QString()).trimmed();
    s.RouteNonDelivery = ReadText(reg, key, QStringLiteral("DiscardNonDelivery"), QStringLiteral("0")).trimmed() == QLatin1String("1");
    // Needs both values read above. Without an upstream server the relay is switched off, so that
    // outbound mail takes the POP3 way.
    if (s.OutboundService && s.SMTPSrv.isEmpty()) {
        s.Problems << QStringLiteral("OutboundService is 1 but no upstream SMTP server (SMTPSrv) is set; outbound mail "
                                     "waits for POP3 collection.");
        s.OutboundService = false;
    }
    // Here "2" means off and a text that is no number means on, the reverse of ForceP3MsgDelete.
    s.ServersEnabled = SwitchOn(ReadText(reg, key, QLatin1String(kServersSwitch), QStringLiteral("1")));
    s.LogMode = ReadNumber<qint16>(reg, kLoggingKey, QStringLiteral("LogMode"), 1, 0, 2, s.Problems);
    return s;
}

} // namespace tessel
