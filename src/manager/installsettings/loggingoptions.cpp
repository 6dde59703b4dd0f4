/*
 * Moves the logging settings between LoggingOptions and the store, and holds the checks the dialog
 * runs on them. load() and save() share the key and the value names, which must stay in step. The
 * checks stop at the first problem and return a Refusal with the title, the message and the name
 * of the box concerned, or nullopt when all is well. save() does not check anything itself, so the
 * caller runs validate() first.
 */
#include "manager/installsettings/loggingoptions.h"

#include "common/text/utils.h"
#include "platform/home/installhome.h"

#include <cmath>

namespace tessel::installsettings {

namespace {

bool isNumeric(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value);
}

// The Target number is part of the stored name: Mail, 4, is kept as LogType4. Renumbering the enum
// would attach saved flags to other targets.
QString typeName(int target) { return QStringLiteral("LogType%1").arg(target); }

} // namespace

void LoggingOptions::load()
{
    const SettingsKey key(keyName());
    const QString storedMode = key.read(QStringLiteral("LogMode"), QStringLiteral("1"));
    mode = choiceOf(storedMode, 3, Normal);
    // The initial flag of the same target is the fallback, so with nothing stored a new object has
    // console, database and system log on.
    for (int t = 0; t < 6; ++t)
        targets[t] = flagOf(key.read(typeName(t), flagText(targets[t])));
    logFile = key.read(QStringLiteral("LogFile"), home::logPath());
    dropbay = key.read(QStringLiteral("Dropbay"), dropbay);
    smtpPort = key.read(QStringLiteral("SMTPPort"), smtpPort);
    smtpSendTo = key.read(QStringLiteral("SMTPSendTo"), smtpSendTo);
    smsAddress = key.read(QStringLiteral("SMSAddress"), smsAddress);
}

Check LoggingOptions::validate() const
{
    if (targets[File] && logFile.isEmpty())
        return Refusal{QStringLiteral("Incomplete Entry"), QStringLiteral("Please enter a valid Log File path and file name"),
                       QStringLiteral("txtLogFile")};
    if (targets[Mail]) {
        if (dropbay.isEmpty())
            return Refusal{QStringLiteral("Ivalid Entry"),
                           QStringLiteral("Please enter a valid SMTP Server Host name or IP address"),
                           QStringLiteral("txtDropbay")};
        // The address check gets a copy, so whatever it does to its argument cannot reach the
        // member of this const method.
        QString copy = smtpSendTo;
        if (smtpSendTo.isEmpty() || !modUtils::ValidateEmailAddress(copy))
            return Refusal{QStringLiteral("Invalid Entry"), QStringLiteral("Please enter a valid e-mail recipient"),
                           QStringLiteral("txtSMTPSendTo")};
    }
    // The empty test repeats what isNumeric() would refuse anyway; both lead to the same message.
    if (targets[Sms] && (smsAddress.isEmpty() || !isNumeric(smsAddress)))
        return Refusal{QStringLiteral("Invalid Entry"), QStringLiteral("Please enter a valid SMS Address"),
                       QStringLiteral("txtSMSAddress")};
    return std::nullopt;
}

void LoggingOptions::save() const
{
    const SettingsKey key(keyName());
    for (int t = 0; t < 6; ++t)
        key.write(typeName(t), flagText(targets[t]));
    key.write(QStringLiteral("LogFile"), logFile);
    key.write(QStringLiteral("SMSAddress"), smsAddress);
    key.write(QStringLiteral("Dropbay"), dropbay);
    key.write(QStringLiteral("SMTPPort"), smtpPort);
    key.write(QStringLiteral("SMTPSendTo"), smtpSendTo);
    // A marker written on every save; load() does not read it back.
    key.write(QStringLiteral("Configured"), QStringLiteral("1"));
    key.write(QStringLiteral("LogMode"), QString::number(mode));
}

QString LoggingOptions::verboseQuestion()
{
    return QStringLiteral("You have selected the 'Verbose' logging option. \r\n\r\n"
                          "Warning: By setting this mode, all debug data will be logged.\r\n"
                          "This can cause performance issues on slower machines when database logging is enabled."
                          "\r\n\r\nDo you wish to continue with Verbose logging?");
}

// The text is both input and result: "+4915" leaves as "4915". An empty text passes here, since
// the SMS target may be off; validate() refuses it when that target is on.
Check LoggingOptions::checkSmsAddress(QString& text)
{
    if (text.startsWith(u'+'))
        text.remove(0, 1);
    if (!text.isEmpty() && !isNumeric(text))
        return Refusal{QStringLiteral("SMS Address field entry error"), QStringLiteral("Please enter numeric values only."),
                       QStringLiteral("txtSMSAddress")};
    return std::nullopt;
}

} // namespace tessel::installsettings
