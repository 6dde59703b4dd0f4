#pragma once

#include "log/loggingsettings.h"
#include "platform/log/logfile.h"

#include <QByteArray>
#include <QList>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

namespace tessel {
class DataHandler;
}

class QTimer;

namespace tessel::logging {

class ErrorTargets;

// Stores log entries where the logging settings say: standard error, the text
// log file (owner-only), the database event log, and, for errors only (types
// 0 to 3), syslog, mail and SMS. Every entry it is given is also reported through UpdateUI for
// display. It does no filtering by mode: its owner decides what to write
// (LoggingMode() is the configured mode). A target that fails loses the entry
// there and says so once on standard error; the others still get it.
//
// Syslog, mail and SMS take an entry at once. Standard error and the file
// take the entries of one turn of the thread's event loop (of any depth)
// together when it ends, in one write each: the lines of the services come
// several to a read. The database event
// log takes the entries of one turn of the thread's base event loop together,
// in order, when the turn ends, kHeldAtMost to a commit (a durable commit per
// entry would cost the whole installation's write lock and a flush to disk
// each time). Entries made inside a nested wait are held until the base
// loop's turn ends, as another call may hold its own batch around that wait;
// for the same reason nothing is written from inside WriteEntry. Turns that
// come close together share a commit: after a commit, what later turns hold
// waits until GATHERINTERVAL has passed (or kHeldAtMost are held), so a steady
// flow of entries costs a commit an interval, not one a turn; a lone entry
// after a quiet spell is written at its turn's end. The writer's end writes
// what is still held.
class LogWriter : public QObject {
    Q_OBJECT
public:
    static constexpr int kHeldAtMost = 200;

    // Errors for mail and SMS go out together once per FLUSHINTERVAL.
    explicit LogWriter(const LoggingSettings& settings, QObject* parent = nullptr,
                       std::chrono::milliseconds flushInterval = std::chrono::seconds(60),
                       std::chrono::milliseconds gatherInterval = std::chrono::milliseconds(100));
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
    struct HeldEntry {
        QString DateTime;
        qint32 Level;
        QString Source;
        QString Message;
    };

    void OnTurnEnd();
    // Writes the lines held for standard error and the file.
    void WriteHeldLines();
    // Writes the held entries, kHeldAtMost to a batch.
    void WriteHeld();
    // One batch; a failure loses its entries there.
    void WriteBatch(const QList<HeldEntry>& entries);

    LoggingSettings settings_;
    std::unique_ptr<LogFile> file_;
    std::unique_ptr<DataHandler> data_;
    ErrorTargets* errorTargets_ = nullptr;
    bool databaseReported_ = false;
    // False without an event loop to end a turn: each entry is written at once.
    bool heldToTurnEnd_ = false;
    bool writingHeld_ = false;
    // False without an event loop: each line is written at once.
    bool linesToTurnEnd_ = false;
    QByteArray consoleHeld_;
    QStringList fileHeld_;
    QList<HeldEntry> held_;
    std::chrono::milliseconds gatherInterval_;
    QElapsedTimer sinceCommit_; // since the last batch; invalid before the first
    QTimer* gatherEnd_ = nullptr; // ends a turn when the gathering interval is over
};

} // namespace tessel::logging
