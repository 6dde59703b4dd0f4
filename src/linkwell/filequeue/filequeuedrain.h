#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>

namespace tessel {
class DataHandler;
}

namespace tessel::filequeue {

class FileQHandler;
struct QueuedMessage;

// Moves the file-queue files that the inbound receiver wrote while the
// database could not be written back into the queue: once when loaded, then
// every FileQChkInterval minutes. A file whose message is in the queue is
// removed; a file that can never be stored (unreadable, cut short, without
// a body) goes to the quarantine folder with a log line, so it never holds
// up the files after it; a file that the database refuses waits for the
// next run. Files are stored in batches, one commit each. Each message is
// stored once: a file whose removal failed is found stored by its message
// id next time and only removed.
class FileQueueDrain : public QObject {
    Q_OBJECT

public:
    struct Settings {
        QString queuePath;
        qint16 fileQChkInterval = 5; // minutes; 0 or less drains every minute
        bool includeSeqNums = false;
        qsizetype filesPerCommit = 500;
    };
    struct RunResult {
        int found = 0;
        int stored = 0;
        int quarantined = 0;
        int waiting = 0; // refused by the database, or not reached after that
    };

    explicit FileQueueDrain(Settings settings, QObject* parent = nullptr);
    ~FileQueueDrain() override;

    // Drains once and starts the minute timer.
    void Load();
    void Unload();

    // One run over the item files, then the part files.
    RunResult DrainFileQueue();

    // The length of the timer's minute (tests shorten it).
    void setMinute(std::chrono::milliseconds minute);

signals:
    void EventLog(QString DateTime, int MessageType, QString Source, QString Message);

private:
    void Tick();
    void DrainFiles(DataHandler& data, FileQHandler& files, bool segments, RunResult& result);
    // The message of a file, or nothing after the file was set aside.
    std::optional<QueuedMessage> ReadMessageFile(FileQHandler& files, const QString& name, bool segments,
                                                 RunResult& result);
    void Log(int type, const QString& message);

    Settings settings_;
    QTimer timer_;
    int ticks_ = 0;
    bool running_ = false;
};

} // namespace tessel::filequeue
