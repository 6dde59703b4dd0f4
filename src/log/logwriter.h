#pragma once

#include "log/loggingsettings.h"
#include "platform/log/logfile.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

namespace tessel {
class DataHandler;
}

namespace tessel::logging {

class ErrorTargets;

// Stores log entries where the logging settings say: standard error, the text
// log file (owner-only), the database event log, and, for errors only (types
// 0 to 3), syslog, mail and SMS. Every entry it is given is also reported through UpdateUI for
// display. It does no filtering by mode: its owner decides what to write
// (LoggingMode() is the configured mode). A target that fails loses the entry
// there and says so once on standard error; the others still get it.
class LogWriter : public QObject {
    Q_OBJECT
public:
    // Errors for mail and SMS go out together once per FLUSHINTERVAL.
    explicit LogWriter(const LoggingSettings& settings, QObject* parent = nullptr,
                       std::chrono::milliseconds flushInterval = std::chrono::seconds(60));
    ~LogWriter() override;

    qint16 LoggingMode() const { return settings_.LogMode; }
    const LoggingSettings& Settings() const { return settings_; }

    // Stores one entry; returns the line as it went to the file and console.
    QString WriteEntry(const QString& DateTime, qint32 Level, const QString& Source, const QString& Message);

    // The name syslog entries carry (default: the program's name).
    static void SetSystemLogIdent(const QString& ident);

signals:
    void UpdateUI(QString DateTime, int MessageType, QString Source, QString Message);

private:
    void WriteDatabase(const QString& DateTime, qint32 Level, const QString& Source, const QString& Message);

    LoggingSettings settings_;
    std::unique_ptr<LogFile> file_;
    std::unique_ptr<DataHandler> data_;
    ErrorTargets* errorTargets_ = nullptr;
    bool databaseReported_ = false;
};

} // namespace tessel::logging
