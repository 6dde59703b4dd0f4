#pragma once

#include "platform/service/gatewayturn.h"

#include <QObject>
#include <QString>
#include <functional>

namespace tessel {
class DataHandler;
}

namespace tessel::router {

// Whether the stored DeadMsgNotify text (read with the default "1") lets the
// administrator's notices go: only a number equal to 0 stops them. The
// settings window shows the same.
inline bool DeadMessageNoticesOn(const QString& stored)
{
    bool numeric = false;
    const int value = stored.trimmed().toInt(&numeric);
    return !numeric || value != 0;
}

// The hourly housekeeping: notices of dead queue items to the administrator
// and to the senders, forced reassembly of stale segment sets, and the
// event-log purge. Notices are outbound gateway items, sent by the mail
// gateway. Of the installations that share a database, only the one that
// holds the housekeeping's lock handles its dead items.
class Housekeeping : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(qint32 level, const QString& source, const QString& message)>;

    explicit Housekeeping(Log log, QObject* parent = nullptr);

    void ProcessDeadItems();
    void PurgeEventLog();

    // The mail domain's unattended sender, "unattended@" and the domain.
    static QString UnattendedAddress();

private:
    void Run(DataHandler& data);
    bool WriteNotice(DataHandler& data, const QString& to, const QString& subject, const QString& body);
    void ForceStaleSets(DataHandler& data);

    Log log_;
    service::GatewayTurn turn_;
};

} // namespace tessel::router
