/*
 * Fills two plain structs with the inbound settings, one from the registry and one from the
 * configuration items that DataHandler reads. Each read names a fallback, and numbers are checked
 * or clamped here, so bad text yields a default instead of an error. The structs are snapshots: a
 * later change shows only after another read.
 */
#include "linkwell/inbound/inboundsettings.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "platform/home/installhome.h"

namespace tessel::linkwell {

namespace {

const QString kServiceKey = QStringLiteral("Software\\Quillon\\TesselServer\\Services\\Linkwell");
const QString kCategory = QStringLiteral("Linkwell");

QString readString(const RegLib& reg, const QString& name, const QString& fallback)
{
    QVariant value;
    reg.ReadRegValue(RegHive::LocalMachine, kServiceKey, name, RegValueType::String, fallback, value);
    return value.toString();
}

// The fallback covers only text that is not a number. With a fallback of true, "yes" gives true,
// but "0" and "2" give false.
bool readFlag(const RegLib& reg, const QString& name, bool fallback)
{
    bool isNumber = false;
    const int number = readString(reg, name, fallback ? QStringLiteral("1") : QStringLiteral("0")).toInt(&isNumber);
    return isNumber ? number == 1 : fallback;
}

} // namespace

GlobalInboundSettings ReadGlobalInboundSettings()
{
    GlobalInboundSettings s;
    RegLib reg;
    s.queuePath = readString(reg, QStringLiteral("QueuePath"), home::queueDir() + QStringLiteral("/SMSQ/"));
    s.includeSeqNums = readFlag(reg, QStringLiteral("IncludeSeqNums"), true);
    s.disableSegCache = readFlag(reg, QStringLiteral("DisableSegCache"), false);
    bool isNumber = false;
    const int interval = readString(reg, QStringLiteral("FileQChkInterval"), QStringLiteral("5")).toInt(&isNumber);
    // Clamped before narrowing, so 40000 becomes 32767 instead of wrapping to -25536. Zero and
    // negative values pass through to the caller.
    s.fileQChkInterval = isNumber ? qint16(qBound(-32768, interval, 32767)) : qint16(5);
    return s;
}

MailCarrierSettings ReadMailCarrierSettings(DataHandler& data)
{
    MailCarrierSettings s;
    auto item = [&](const char* name, const QString& fallback) {
        return data.ReadConfItem(kCategory, QLatin1String("VF1_") + QLatin1String(name), fallback);
    };
    s.pop3Srv = item("POP3Srv", QString());
    bool isNumber = false;
    const int port = item("PortIn", s.portIn).toInt(&isNumber);
    // Any TCP port is taken as stored; the settings dialog keeps what it
    // writes within its own bounds.
    s.portIn = isNumber && port >= 1 && port <= 65535 ? QString::number(port) : QStringLiteral("110");
    s.leaveMsg = item("LeaveMsg", QStringLiteral("0")).toInt() == 1;
    s.pop3UserName = item("POP3UserName", QString());
    const QString cipher = item("POP3Password", QString());
    // With no stored password, decryption is skipped and the field stays empty.
    if (!cipher.isEmpty())
        s.pop3Password = modCryptoFunctions::DecryptString(cipher, cryptosettings::StorageKey());
    const int polling = item("PollingIn", QStringLiteral("60")).toInt(&isNumber);
    // Stored 10 becomes 30 and 300 becomes 60; text that is not a number gives 60.
    s.pollingIn = isNumber ? qint16(qBound(30, polling, 60)) : qint16(60);
    s.domainName = item("DomainName", QString()).trimmed();
    // Compared as text: "01" does not count here, though it would turn LeaveMsg on.
    s.configured = item("Configured", QStringLiteral("0")) == QLatin1String("1");
    return s;
}

} // namespace tessel::linkwell
