// Sending and listening over the device table: the first free outbound
// device takes a message; inbound devices list their storage and listen.
#include "modemix/manager/gsmmanager.h"

#include "modemix/engine/smsmessagestatus.h"
#include "modemix/manager/deviceworker.h"
#include "modemix/settings/direction.h"

#include <QPointer>

namespace tessel::modemix {

namespace {

const QString kSendPlainSource = QStringLiteral("GSM Manager Class");

bool IsOutbound(qint32 direction)
{
    return Sends(direction);
}

bool IsInbound(qint32 direction)
{
    return Listens(direction);
}

} // namespace

qint32 GSMManager::SendMessage(const QString& QueueID, const QString& MessageID, QString& Content,
                               const QString& Address, const QString& Message, QString& SeqNum)
{
    const TableUse use(*this);
    try {
        bool eligible = false;
        qint32 status = statQueued;
        // The table's order is the only priority: the first device with a free slot takes it.
        for (size_t i = 1; i < table_.size(); ++i) {
            DeviceRecord& entry = table_[i];
            if (!entry.Active || !entry.Proxy || !IsOutbound(entry.Direction))
                continue;
            eligible = true;
            status = entry.Proxy->Call([&](ThreadProxy& p) {
                QString queueId = QueueID;
                QString messageId = MessageID;
                return qint32(p.QueueMessage(queueId, messageId, Content, Address, Message, SeqNum));
            });
            if (status == statQueued || ShutdownPending())
                break;
        }
        if (eligible)
            return status;
        RaiseOwnLog(1, kSendPlainSource,
                    QStringLiteral("Cannot send any messages. There are no active devices configured to handle "
                                   "outbound messages"));
        return statNoOutboundDevice;
    } catch (...) {
        ReportFailure(std::current_exception());
        // The message is in no device's slot: no status will follow for it.
        return statErrorSending;
    }
}

bool GSMManager::StartListening()
{
    bool result = false;
    const TableUse use(*this);
    try {
        for (size_t i = 1; i < table_.size() && !ShutdownPending(); ++i) {
            DeviceRecord& entry = table_[i];
            if (!entry.Active || !entry.Proxy)
                continue;
            if (IsInbound(entry.Direction)) {
                // Notices first: a message that arrives during the listing is
                // then notified, and one both listed and notified is raised once.
                result = entry.Proxy->Call([](ThreadProxy& p) { return p.StartListening(); });
                if (ShutdownPending())
                    break;
                entry.Proxy->Call([](ThreadProxy& p) { return p.ListMessages(); });
            } else {
                entry.Proxy->Call([](ThreadProxy& p) { return p.StopListening(); });
            }
        }
    } catch (...) {
        ReportFailure(std::current_exception());
    }
    return result;
}

void GSMManager::StopInboundDevices(std::vector<DeviceRecord>& devices)
{
    const QPointer<GSMManager> self(this);
    for (size_t i = 1; i < devices.size(); ++i) {
        DeviceRecord& entry = devices[i];
        if (!entry.Active || !entry.Proxy || !IsInbound(entry.Direction))
            continue;
        // One device that no longer answers must not keep the others from stopping.
        try {
            entry.Proxy->Call([](ThreadProxy& p) { return p.StopListening(); });
        } catch (...) {
            if (self)
                ReportFailure(std::current_exception());
        }
    }
}

} // namespace tessel::modemix
