/*
 * Reads the logging configuration from the registry into a LoggingSettings. All values but the log
 * file's path pass through ReadText, which trims them; switches and the port are then parsed from
 * that text and keep their default when it is no number.
 */
#include "log/loggingsettings.h"

#include "common/settings/reglib.h"
#include "platform/log/logfile.h"

namespace tessel::logging {

namespace {

QString ReadText(const RegLib& reg, const QString& name, const QString& fallback)
{
    QVariant value;
    reg.ReadRegValue(RegHive::LocalMachine, LoggingSettings::Key(), name, RegValueType::String, fallback, value);
    return value.toString().trimmed();
}

// Any number but 0 means on: "1", "2" and "-1" give true, "0" gives false, and "yes" or an empty
// text gives the fallback.
bool ReadSwitch(const RegLib& reg, const QString& name, bool fallback)
{
    bool ok = false;
    const int number = ReadText(reg, name, fallback ? QStringLiteral("1") : QStringLiteral("0")).toInt(&ok);
    return ok ? number != 0 : fallback;
}

} // namespace

QString LoggingSettings::Key()
{
    return SettingsKey();
}

LoggingSettings LoggingSettings::Read()
{
    LoggingSettings s;
    const RegLib reg;
    const QString mode = ReadText(reg, QStringLiteral("LogMode"), QStringLiteral("1"));
    // Compared as text, so "02" is not verbose but reads as 1.
    s.LogMode = mode == QLatin1String("0") ? 0 : mode == QLatin1String("2") ? 2 : 1;
    s.Console = ReadSwitch(reg, QStringLiteral("LogType0"), true);
    s.File = ReadSwitch(reg, QStringLiteral("LogType1"), false);
    s.Database = ReadSwitch(reg, QStringLiteral("LogType2"), true);
    s.SystemLog = ReadSwitch(reg, QStringLiteral("LogType3"), true);
    s.Mail = ReadSwitch(reg, QStringLiteral("LogType4"), false);
    s.Sms = ReadSwitch(reg, QStringLiteral("LogType5"), false);
    s.LogFile = ConfiguredLogFile();
    s.Dropbay = ReadText(reg, QStringLiteral("Dropbay"), QString());
    bool ok = false;
    const int port = ReadText(reg, QStringLiteral("SMTPPort"), QStringLiteral("25")).toInt(&ok);
    // "0", "70000" and "smtp" all end as 25.
    s.SMTPPort = ok && port >= 1 && port <= 65535 ? port : 25;
    s.SMTPSendTo = ReadText(reg, QStringLiteral("SMTPSendTo"), QString());
    s.SMSAddress = ReadText(reg, QStringLiteral("SMSAddress"), QString());
    // ErrorTargets takes digits only, so "+4915" has to become "4915" here.
    if (s.SMSAddress.startsWith(QLatin1Char('+')))
        s.SMSAddress.remove(0, 1);
    return s;
}

} // namespace tessel::logging
