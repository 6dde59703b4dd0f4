#pragma once

#include "linkwell/filequeue/queuedmessage.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace tessel {
class DataHandler;
}


namespace tessel::linkwell {

// Stores received SMS so that those arriving together share one commit: a
// durable commit costs more than the driver takes to offer the next message.
// Messages handed over with Add wait until the event loop has handled what
// is already waiting (the driver's other messages among it); then every
// waiting message is written in one batch and committed together, a
// completed set of parts joined in the same batch. A message whose write fails goes to the file
// queue alone; when the commit fails, no message of the group counts as
// stored (each stays on its modem and is offered again). None is reported
// stored before its commit, or its file, is done.
class InboundGroup : public QObject {
    Q_OBJECT

public:
    // Writes a message to the file queue; true once its file is whole on disk.
    using FileQueue = std::function<bool(const filequeue::QueuedMessage&)>;
    using Log = std::function<void(int type, const QString& message)>;

    InboundGroup(DataHandler& data, FileQueue toFileQueue, Log log, QObject* parent = nullptr);
    // Messages still waiting count as not stored.
    ~InboundGroup() override;

    // Called once with true when the message is committed or in a
    // file-queue file, else with false.
    using Done = std::function<void(bool stored)>;
    // Takes the message into the next commit and returns at once.
    void Add(const filequeue::QueuedMessage& message, const QString& connector, Done done);
    // The same, waiting in a nested event loop for the answer.
    bool Store(const filequeue::QueuedMessage& message, const QString& connector);

    // Commits made, and the messages they held: for tests of the grouping.
    int Commits() const { return commits_; }
    int MessagesCommitted() const { return messagesCommitted_; }

private:
    struct Waiting {
        filequeue::QueuedMessage message;
        QString connector;
        Done done;
        bool written = false; // written in the group's batch
        bool stored = false;
    };

    void CommitWaiting();
    // Writes the group in one batch and commits it; with no batch, nothing
    // is written.
    void WriteGroup(const std::vector<std::unique_ptr<Waiting>>& group);
    void JoinIfComplete(const filequeue::QueuedMessage& message);
    void JoinAfterCommit(const filequeue::QueuedMessage& message);

    DataHandler& data_;
    FileQueue toFileQueue_;
    Log log_;
    std::vector<std::unique_ptr<Waiting>> waiting_;
    QTimer commitTimer_;
    int commits_ = 0;
    int messagesCommitted_ = 0;
};

} // namespace tessel::linkwell
