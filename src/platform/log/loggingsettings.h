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
    bool Mail = false;         // LogType4 (not offered on this platform)
    bool Sms = false;          // LogType5 (not offered on this platform)
    QString LogFile;           // default: the installation's log file

    static LoggingSettings Read();
    static QString Key();
};

} // namespace tessel::logging
