/*
 * Empties the file queue into the database. A timer counts minutes, and when enough have passed a
 * run takes the item files, then the part files. Each file is read, parsed and matched to the
 * message it may answer, then joins a batch that is stored in one commit. After the commit the
 * batch's files are removed, its parts joined and the rules host woken. A file leaves the folder
 * only after its commit or into quarantine, so a run that breaks off is taken up again from the
 * files that remain.
 */
#include "linkwell/filequeue/filequeuedrain.h"

#include "common/data/datahandler.h"
#include "common/segments/reassembly.h"
#include "linkwell/filequeue/fileqhandler.h"
#include "linkwell/filequeue/messagefile.h"
#include "linkwell/filequeue/replynumber.h"
#include "platform/com/comerror.h"
#include "platform/data/sqldataaccess.h"
#include "platform/wake/wakeup.h"

#include <QDateTime>
#include <QThread>

namespace tessel::filequeue {

namespace {

const QString kDrainSource = QStringLiteral("Linkwell: (File Queue Handler)");
const QString kConnector = QStringLiteral("32");
constexpr int kMinuteMs = 60000;
constexpr int kNestedRetryMs = 1000;

} // namespace

FileQueueDrain::FileQueueDrain(Settings settings, QObject* parent)
    : QObject(parent)
    , settings_(std::move(settings))
{
    timer_.setInterval(kMinuteMs);
    connect(&timer_, &QTimer::timeout, this, &FileQueueDrain::Tick);
}

FileQueueDrain::~FileQueueDrain() = default;

void FileQueueDrain::setMinute(std::chrono::milliseconds minute)
{
    timer_.setInterval(int(minute.count()));
}

// A failed first run is logged and the timer still starts, so a database that is away at start-up
// is tried again later.
void FileQueueDrain::Load()
{
    ticks_ = 0;
    try {
        DrainFileQueue();
    } catch (const std::exception& failure) {
        Log(3, QString::fromStdString(failure.what()));
    }
    timer_.start();
}

void FileQueueDrain::Unload()
{
    timer_.stop();
}

void FileQueueDrain::Tick()
{
    // A run only from the base event loop: a tick inside a nested wait (or
    // while a run lets events through) comes back shortly.
    if (running_ || QThread::currentThread()->loopLevel() > 1) {
        // This tick is not counted yet; it is counted when it comes back and gets past this check.
        QTimer::singleShot(kNestedRetryMs, this, &FileQueueDrain::Tick);
        return;
    }
    // With an interval of 5, ticks 1 to 4 return here and the fifth drains; with 0 the first tick
    // already drains.
    if (++ticks_ < settings_.fileQChkInterval)
        return;
    // Cleared before the run, so that a run that throws also waits a full interval for the next
    // one.
    ticks_ = 0;
    try {
        DrainFileQueue();
    } catch (const std::exception& failure) {
        Log(3, QString::fromStdString(failure.what()));
    }
}

// running_ keeps Tick from starting a second run inside this one. It must be cleared on the
// throwing path too, or Tick would put off its runs for good.
FileQueueDrain::RunResult FileQueueDrain::DrainFileQueue()
{
    RunResult result;
    running_ = true;
    try {
        DataHandler data;
        connect(&data, &DataHandler::EventLog, this,
                [this](const QString&, int type, const QString& source, const QString& message) {
                    Log(type, source + QStringLiteral(": ") + message);
                });
        FileQHandler files;
        DrainFiles(data, files, false, result);
        // An item left waiting means the database did not take it, so the part files are not tried
        // in this run.
        if (result.waiting == 0)
            DrainFiles(data, files, true, result);
    } catch (...) {
        running_ = false;
        throw;
    }
    running_ = false;
    return result;
}

void FileQueueDrain::DrainFiles(DataHandler& data, FileQHandler& files, bool segments, RunResult& result)
{
    files.FileExtension = segments ? kSegmentExtension : kItemExtension;
    files.FilePath = settings_.queuePath;
    QStringList names;
    qint32 count = 0;
    // The folder may not exist before WriteFile first makes it, so a failed listing ends the pass
    // as an empty one does.
    if (!files.GetFiles(names, count) || count == 0)
        return;
    result.found += count;
    Log(7, QStringLiteral("%1 inbound message(s) found").arg(count));

    qsizetype next = 0;
    while (next < names.size()) {
        // Up to filesPerCommit good files stored in one commit (one flush to
        // disk serves them all); bad ones go to quarantine on the way.
        QList<std::pair<QString, QueuedMessage>> batch;
        // At least one file per batch, even for a setting of 0 or less: otherwise next would stand
        // still and the outer loop would not end. 1200 good files at 500 per commit are stored as
        // 500, 500 and 200.
        while (next < names.size() && batch.size() < qMax<qsizetype>(1, settings_.filesPerCommit)) {
            const QString& name = names[next++];
            std::optional<QueuedMessage> m = ReadMessageFile(files, name, segments, result);
            if (!m)
                continue;
            // Comes before storing because it may change ToAddress and Text. A later part is
            // passed as not first, since digits at its start are ordinary text.
            MatchReply(data, settings_.includeSeqNums, m->FromAddress, !m->IsSegment || m->SegNum.toInt() == 1,
                       m->ToAddress, m->Text);
            batch.append({name, *m});
        }
        // Empty only when all the remaining files were bad, so the outer loop ends here as well.
        if (batch.isEmpty())
            continue;

        // stored[b] is the outcome for batch[b]; a false keeps that one file for the next run
        // without stopping the others.
        QList<bool> stored;
        try {
            DataBatch commit(data.ConnectionString());
            for (const auto& [name, m] : batch)
                stored.append(StoreMessage(data, m, kConnector));
            commit.Commit();
        } catch (const ComError& failure) {
            for (const auto& [name, m] : batch)
                Log(3, QStringLiteral("New file queue message from: %1 found. Database commit failed").arg(m.Source));
            Log(3, QString::fromStdString(failure.what()));
            // The database is away: the rest wait for the next run.
            result.waiting += int(batch.size() + (names.size() - next));
            // Should the second batch of 1200 good files fail, next is 1000 and 500 + 200 = 700
            // count as waiting.
            return;
        }

        // Only now may the files of the committed messages go.
        QStringList committed;
        // These point into batch, which must not change until the parts are joined below.
        QList<const QueuedMessage*> parts;
        for (qsizetype b = 0; b < batch.size(); ++b) {
            const auto& [name, m] = batch[b];
            if (!stored[b]) {
                Log(3, QStringLiteral("New file queue message from: %1 found. Database commit failed").arg(m.Source));
                ++result.waiting;
                continue;
            }
            ++result.stored;
            Log(5, QStringLiteral("New file queue message from: %1 found. Database commit successful").arg(m.Source));
            committed.append(name);
            if (m.IsSegment)
                parts.append(&m);
        }
        for (const auto& [name, error] : files.RemoveFiles(committed))
            Log(3, QStringLiteral("The stored file '%1' could not be removed; it will be found stored next time. %2")
                       .arg(name, error));
        // The parts are already committed, so a failed join is only logged and the remaining parts
        // still get their turn.
        for (const QueuedMessage* m : parts) {
            try {
                segments::ReassembleSegments(data, m->SegHash, qint16(m->SegCount.toInt()), false);
            } catch (const ComError& failure) {
                Log(3, QStringLiteral("The parts of %1 could not be joined yet. %2")
                           .arg(m->SegHash, QString::fromStdString(failure.what())));
            }
        }
        if (!committed.isEmpty())
            wake::notify(wake::Program::RulesHost);
    }
}

// A file that cannot be read and one that cannot be parsed end the same way, in quarantine. If the
// move fails, the file stays, is not counted as quarantined and is tried again on the next run.
std::optional<QueuedMessage> FileQueueDrain::ReadMessageFile(FileQHandler& files, const QString& name, bool segments,
                                                             RunResult& result)
{
    QString contents;
    QString reason;
    if (!files.ReadFile(name, contents)) {
        // Copied now, because a failing QuarantineFile overwrites LastError.
        reason = files.LastError;
    } else {
        auto parsed = ParseMessageFile(contents, segments, files.LineTerm);
        if (QueuedMessage* m = std::get_if<QueuedMessage>(&parsed))
            return std::move(*m);
        reason = std::get<BadFile>(parsed).reason;
    }
    Log(3, QStringLiteral("Unable to read file '%1'. %2").arg(name, reason));
    if (files.QuarantineFile(name)) {
        Log(3, QStringLiteral("File '%1' moved to the quarantine folder").arg(name));
        ++result.quarantined;
    } else {
        Log(3, QStringLiteral("File '%1' could not be moved to the quarantine folder. %2").arg(name, files.LastError));
    }
    return std::nullopt;
}

void FileQueueDrain::Log(int type, const QString& message)
{
    emit EventLog(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), type, kDrainSource,
                  message);
}

} // namespace tessel::filequeue
