/*
 * Turns a received SMS, or one part of a longer one, into a QueuedMessage and stores it, answering
 * true only when the database or a queue file has it. ItemMessage and SegmentMessage build the
 * message with an id that can be recognised again, and Keep or KeepLater then stores it. With
 * grouping on, both hand it to the InboundGroup, which calls back into ToFileQueue and Log;
 * without it, Keep writes to the database itself and falls back to ToFileQueue. False means that
 * neither place took the message, so whoever offered it must keep it.
 */
#include "linkwell/inbound/inboundreceiver.h"

#include "common/crypto/cryptofunctions.h"
#include "common/data/datahandler.h"
#include "common/segments/reassembly.h"
#include "common/text/utils.h"
#include "linkwell/filequeue/fileqhandler.h"
#include "linkwell/filequeue/messagefile.h"
#include "linkwell/filequeue/queuedmessage.h"
#include "linkwell/filequeue/replynumber.h"
#include "linkwell/inbound/inboundgroup.h"
#include "platform/com/comerror.h"
#include "platform/text/windows1252.h"
#include "platform/wake/wakeup.h"

#include <QDateTime>

namespace tessel::linkwell {

namespace {

const QString kReceiverSource = QStringLiteral("Linkwell: (Inbound Service)");

// Drops one leading plus: "+15550100" becomes "15550100", and a number without a plus comes back
// as it is.
QString withoutPlus(const QString& address)
{
    return address.startsWith(QLatin1Char('+')) ? address.mid(1) : address;
}

} // namespace

InboundReceiver::InboundReceiver(DataHandler& data, Options options, QObject* parent)
    : QObject(parent)
    , data_(data)
    , options_(std::move(options))
{
    // Both callbacks capture this. That holds because group_ is declared after data_ and options_,
    // so it is destroyed first and can still use them while it goes. With the option off, group_
    // stays null, which is what Keep and KeepLater test.
    if (options_.groupCommits)
        group_ = std::make_unique<InboundGroup>(
            data_, [this](const filequeue::QueuedMessage& m) { return ToFileQueue(m); },
            [this](int type, const QString& message) { Log(type, message); });
}

// Defined here and not in the header because unique_ptr needs the full InboundGroup type to delete
// it, and the header only declares that class.
InboundReceiver::~InboundReceiver() = default;

QString InboundReceiver::DataCodingToContent(const QString& DataCoding)
{
    return DataCoding == QLatin1String("UCS2 16-Bit") ? QStringLiteral("Unicode") : modUtils::GetDefaultCharSet();
}

QString InboundReceiver::MessageIDFor(const QString& Address, const QString& SCDateTime, const QString& DataCoding,
                                      const QString& PartKey, const QString& Message)
{
    // A blank time counts as none. Two separate messages with the same sender and text could not
    // be told apart without it, so each gets an id of its own.
    if (SCDateTime.trimmed().isEmpty())
        return modUtils::CreateGUIDString();
    // Fields ended by a character that none of them holds; the text as
    // UTF-8 bytes so that no two texts give the same bytes.
    const QChar end(0x1F);
    // PartKey keeps apart the parts of one message that carry the same text: "7/3/1" and "7/3/2"
    // give different ids. It is empty for a whole message. A change to the order or content of
    // these fields changes the ids, and a message stored before the change would then be stored a
    // second time when it is offered again.
    const QString key = QStringLiteral("SMS") + end + Address + end + SCDateTime + end + DataCoding + end + PartKey +
                        end + windows1252::toUnicode(Message.toUtf8());
    return modCryptoFunctions::HashString(key);
}

bool InboundReceiver::StoreSMSItem(const QString& DateTime, const QString& Source, const QString& SCDateTime,
                                   const QString& Address, const QString& Content, const QString& DataCoding,
                                   const QString& Message, const QString& Connector, const QString& PartKey)
{
    return Keep(ItemMessage(DateTime, Source, SCDateTime, Address, Content, DataCoding, Message, PartKey), Connector);
}

// Builds a whole message without storing it; the caller passes the result to Keep or KeepLater.
filequeue::QueuedMessage InboundReceiver::ItemMessage(const QString& DateTime, const QString& Source,
                                                      const QString& SCDateTime, const QString& Address,
                                                      const QString& Content, const QString& DataCoding,
                                                      const QString& Message, const QString& PartKey)
{
    filequeue::QueuedMessage m;
    m.DTReceived = DateTime;
    m.Source = Source;
    // Made from the arguments as received, with any plus on the address, so nothing done later to
    // m.FromAddress or m.Text can change the id.
    m.MessageID = MessageIDFor(Address, SCDateTime, DataCoding, PartKey, Message);
    m.DataCoding = DataCoding;
    m.Content = Content.isEmpty() ? modUtils::GetDefaultCharSet() : Content;
    m.FromAddress = withoutPlus(Address);
    m.Text = Message;
    Log(6, QStringLiteral("New message received from: ") + m.FromAddress);

    // Needs FromAddress already stripped of its plus, and fills in ToAddress and Text through its
    // last two arguments, so it comes after the fields are set.
    filequeue::MatchReply(data_, options_.includeSeqNums, m.FromAddress, true, m.ToAddress, m.Text);
    return m;
}

bool InboundReceiver::StoreSMSSegment(const QString& DateTime, const QString& Source, const QString& SCDateTime,
                                      const QString& Address, const QString& Content, const QString& DataCoding,
                                      const QString& SegRef, const QString& SegCount, const QString& SegNum,
                                      const QString& Message, const QString& Connector)
{
    return Keep(SegmentMessage(DateTime, Source, SCDateTime, Address, Content, DataCoding, SegRef, SegCount, SegNum,
                               Message),
                Connector);
}

// Builds one part of a longer message without storing it. It differs from ItemMessage in the
// segment fields, and in an id that covers the part's reference, count and number, such as "7/3/2"
// for the second of three parts.
filequeue::QueuedMessage InboundReceiver::SegmentMessage(const QString& DateTime, const QString& Source,
                                                         const QString& SCDateTime, const QString& Address,
                                                         const QString& Content, const QString& DataCoding,
                                                         const QString& SegRef, const QString& SegCount,
                                                         const QString& SegNum, const QString& Message)
{
    filequeue::QueuedMessage m;
    m.IsSegment = true;
    m.DTReceived = DateTime;
    m.Source = Source;
    m.MessageID = MessageIDFor(Address, SCDateTime, DataCoding, SegRef + QLatin1Char('/') + SegCount +
                                                                    QLatin1Char('/') + SegNum, Message);
    // This hash names the set the part belongs to: Keep later passes it to ReassembleSegments to
    // find the other parts. It is chosen from the address as received, before the plus is dropped.
    m.SegHash = segments::ChooseSegmentHash(data_, Address, SegRef, SegCount, QDateTime::currentDateTime());
    m.SegRef = SegRef;
    m.SegCount = SegCount;
    m.SegNum = SegNum;
    m.DataCoding = DataCoding;
    m.Content = Content.isEmpty() ? modUtils::GetDefaultCharSet() : Content;
    m.FromAddress = withoutPlus(Address);
    m.Text = Message;
    Log(6, QStringLiteral("New message segment %1\\%2 received from: %3").arg(SegNum, SegCount, m.FromAddress));

    // Only the part numbered "1" passes true here, where ItemMessage passes true for each message.
    filequeue::MatchReply(data_, options_.includeSeqNums, m.FromAddress, SegNum == QLatin1String("1"), m.ToAddress,
                          m.Text);
    return m;
}

// With grouping, DONE runs later from the event loop, after the group's commit. Without it, DONE
// has already run when this returns, so a caller must be ready for both.
void InboundReceiver::KeepLater(const filequeue::QueuedMessage& m, const QString& connector,
                                const std::function<void(bool stored)>& done)
{
    if (group_)
        group_->Add(m, connector, done);
    else
        done(Keep(m, connector));
}

// Stores the message and waits for the outcome. With grouping, other events are served during the
// wait, so the caller's object must outlive them. Without grouping, the order is database, then
// join, then wake-up, with the file queue as the last resort.
bool InboundReceiver::Keep(const filequeue::QueuedMessage& m, const QString& connector)
{
    if (group_)
        return group_->Store(m, connector);
    if (filequeue::StoreMessage(data_, m, connector)) {
        if (m.IsSegment) {
            // A failure to join must not leave this method: the part is already in the database,
            // and the caller would take the exception for a message that was not stored.
            try {
                segments::ReassembleSegments(data_, m.SegHash, qint16(m.SegCount.toInt()), false);
            } catch (const std::exception& failure) {
                // The part is stored; its set is joined with a later part or
                // by the housekeeping.
                Log(4, QStringLiteral("The parts of the message from %1 could not be joined yet. %2")
                           .arg(m.FromAddress, QString::fromStdString(failure.what())));
            }
        }
        // Sent only after the database has the message, and also when its parts could not be
        // joined. A message that goes to a file sends no notice from here.
        wake::notify(wake::Program::RulesHost);
        return true;
    }
    return ToFileQueue(m);
}

// Writes one message to its own queue file. The group calls it too, for a message whose database
// write failed.
bool InboundReceiver::ToFileQueue(const filequeue::QueuedMessage& m)
{
    filequeue::FileQHandler files;
    files.FilePath = options_.queuePath;
    // The extension alone tells a part's file from a whole message's.
    files.FileExtension = m.IsSegment ? filequeue::kSegmentExtension : filequeue::kItemExtension;
    QStringList names, values;
    filequeue::MessageFileLines(m, names, values);
    // The result of the write is the answer to whoever offered the message, so a failed write must
    // return false: nothing else holds the message by then.
    if (files.WriteFile(names, values)) {
        if (m.IsSegment)
            Log(5, QStringLiteral("Incoming SMS message segment %1/%2 added to the file queue due to database "
                                  "connectivity problems")
                       .arg(m.SegNum, m.SegCount));
        else
            Log(5, QStringLiteral("Incoming SMS item added to the file queue due to database connectivity problems"));
        return true;
    }
    if (m.IsSegment)
        Log(2, QStringLiteral("Unable to add incoming SMS message segment %1/%2 to the file queue due to a file "
                              "error:%3")
                   .arg(m.SegNum, m.SegCount, files.LastError));
    else
        Log(2, QStringLiteral("Unable to add incoming SMS Item to the file queue due to a file error:") +
                   files.LastError);
    return false;
}

void InboundReceiver::Log(int type, const QString& message)
{
    emit EventLog(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), type, kReceiverSource,
                  message);
}

} // namespace tessel::linkwell
