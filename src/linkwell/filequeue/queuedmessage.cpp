#include "linkwell/filequeue/queuedmessage.h"

#include "common/data/datahandler.h"

#include <optional>

namespace tessel::filequeue {

namespace {

const QString kSegmentStatus = QStringLiteral("8");

// A received text may hold U+0000 (a UCS-2 SMS, a mail's decoded body),
// which PostgreSQL text and mail cannot carry: it is stored as U+FFFD, the
// same on every database and from every connector.
QString QueuedMessage::* const kTextFields[] = {
    &QueuedMessage::DTReceived, &QueuedMessage::Source,   &QueuedMessage::MessageID, &QueuedMessage::DataCoding,
    &QueuedMessage::Content,    &QueuedMessage::FromAddress, &QueuedMessage::FromName, &QueuedMessage::ToAddress,
    &QueuedMessage::Subject,    &QueuedMessage::Text,     &QueuedMessage::SegHash,   &QueuedMessage::SegRef,
    &QueuedMessage::SegCount,   &QueuedMessage::SegNum};

} // namespace

bool StoreMessage(DataHandler& data, const QueuedMessage& received, const QString& connector)
{
    std::optional<QueuedMessage> cleaned;
    for (QString QueuedMessage::*field : kTextFields) {
        if (!(received.*field).contains(QChar(0)))
            continue;
        if (!cleaned)
            cleaned = received;
        ((*cleaned).*field).replace(QChar(0), QChar(QChar::ReplacementCharacter));
    }
    const QueuedMessage& m = cleaned ? *cleaned : received;
    if (m.IsSegment)
        return data.StoreInboundSMSSegment(m.DTReceived, m.Source, m.MessageID, m.DataCoding, m.Content, m.FromAddress,
                                           m.ToAddress, m.SegHash, m.SegRef, m.SegCount, m.SegNum, m.Text, connector,
                                           kSegmentStatus);
    return data.StoreInboundSMSItem(m.DTReceived, m.Source, m.MessageID, m.Content, m.FromAddress, m.FromName,
                                    m.ToAddress, m.Subject, m.Text, connector, m.DataCoding);
}

} // namespace tessel::filequeue
