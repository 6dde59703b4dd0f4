#pragma once

#include <QString>
#include <QtGlobal>

namespace tessel::logging {

// The installation's logging configuration, the values under
// Software\Quillon\TesselServer\Logging. Text values as stored; a missing one
// keeps its default.
struct LoggingSettings {
    qint16 LogMode = 1;        // "0" silent, "1" normal, "2" verbose; other text reads as 1
    bool Console = true;       // LogType0: standard error
    bool File = false;         // LogType1: the text file LogFile
    bool Database = true;      // LogType2: the database event log
    bool SystemLog = true;     // LogType3: syslog, errors only
    bool Mail = false;         // LogType4: errors mailed to SMTPSendTo through Dropbay
    bool Sms = false;          // LogType5: errors sent by SMS to SMSAddress
    QString LogFile;           // default: the installation's log file
    QString Dropbay;           // mail logging's SMTP server
    qint32 SMTPPort = 25;      // its port, 1 to 65535
    QString SMTPSendTo;        // who gets the mailed errors
    QString SMSAddress;        // the mobile number that gets the errors, digits

    static LoggingSettings Read();
    static QString Key();
};

} // namespace tessel::logging
