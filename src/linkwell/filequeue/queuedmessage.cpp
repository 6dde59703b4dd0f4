#include "linkwell/filequeue/queuedmessage.h"

#include "common/data/datahandler.h"

namespace tessel::filequeue {

namespace {

const QString kSegmentStatus = QStringLiteral("8");

} // namespace

bool StoreMessage(DataHandler& data, const QueuedMessage& m, const QString& connector)
{
    if (m.IsSegment)
        return data.StoreInboundSMSSegment(m.DTReceived, m.Source, m.MessageID, m.DataCoding, m.Content, m.FromAddress,
                                           m.ToAddress, m.SegHash, m.SegRef, m.SegCount, m.SegNum, m.Text, connector,
                                           kSegmentStatus);
    return data.StoreInboundSMSItem(m.DTReceived, m.Source, m.MessageID, m.Content, m.FromAddress, m.FromName,
                                    m.ToAddress, m.Subject, m.Text, connector, m.DataCoding);
}

} // namespace tessel::filequeue
