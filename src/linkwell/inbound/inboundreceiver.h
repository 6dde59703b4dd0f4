#pragma once

#include "linkwell/filequeue/queuedmessage.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tessel {
class DataHandler;
}


namespace tessel::linkwell {

class InboundGroup;

// Stores what the modem driver and the phone adaptor receive: a whole
// message as an inbound SMS item, a part of a concatenated one in the
// segment cache (joined once its set is complete). When the database cannot
// take it, the message goes to a file-queue file instead. The answer (the
// driver's SafeStored, the adaptor's DeleteMsg) is True only once the
// message is in the database or wholly on disk.
//
// With groupCommits, messages that arrive together are committed together
// (see InboundGroup); the call then waits in a nested event loop.
//
// A message with a service-centre time gets an id made from its sender,
// that time, its coding, its part numbers and its text, so that the same
// message offered again (its deletion on the modem failed) is stored once.
class InboundReceiver : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString queuePath;
        bool includeSeqNums = true;
        bool groupCommits = false;
    };

    InboundReceiver(DataHandler& data, Options options, QObject* parent = nullptr);
    ~InboundReceiver() override;

    // Whole message. Content empty means "Windows-1252"; SCDateTime empty
    // means the message cannot be recognised again (a new id each time).
    bool StoreSMSItem(const QString& DateTime, const QString& Source, const QString& SCDateTime,
                      const QString& Address, const QString& Content, const QString& DataCoding,
                      const QString& Message, const QString& Connector, const QString& PartKey = QString());
    // One part of a concatenated message.
    bool StoreSMSSegment(const QString& DateTime, const QString& Source, const QString& SCDateTime,
                         const QString& Address, const QString& Content, const QString& DataCoding,
                         const QString& SegRef, const QString& SegCount, const QString& SegNum,
                         const QString& Message, const QString& Connector);

    // The same as messages to keep, for a caller that answers later: Keep
    // stores at once (or in the next group commit, waiting for it), KeepLater
    // hands the answer to DONE (at once without grouping).
    filequeue::QueuedMessage ItemMessage(const QString& DateTime, const QString& Source, const QString& SCDateTime,
                                         const QString& Address, const QString& Content, const QString& DataCoding,
                                         const QString& Message, const QString& PartKey = QString());
    filequeue::QueuedMessage SegmentMessage(const QString& DateTime, const QString& Source, const QString& SCDateTime,
                                            const QString& Address, const QString& Content,
                                            const QString& DataCoding, const QString& SegRef, const QString& SegCount,
                                            const QString& SegNum, const QString& Message);
    bool Keep(const filequeue::QueuedMessage& message, const QString& connector);
    void KeepLater(const filequeue::QueuedMessage& message, const QString& connector,
                   const std::function<void(bool stored)>& done);

    // "Unicode" for "UCS2 16-Bit", "Windows-1252" for anything else.
    static QString DataCodingToContent(const QString& DataCoding);
    // The id of a received message: from its unique key when it has a
    // service-centre time, else a new GUID.
    static QString MessageIDFor(const QString& Address, const QString& SCDateTime, const QString& DataCoding,
                                const QString& PartKey, const QString& Message);

    // The grouping, when on (tests read its counters).
    const InboundGroup* Group() const { return group_.get(); }

signals:
    void EventLog(QString DateTime, int MessageType, QString Source, QString Message);

private:
    bool ToFileQueue(const filequeue::QueuedMessage& message);
    void Log(int type, const QString& message);

    DataHandler& data_;
    Options options_;
    std::unique_ptr<InboundGroup> group_;
};

} // namespace tessel::linkwell
