#pragma once

// What the Router's controller files share.
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverprocess.h"
#include "router/servicetable.h"

#include <QElapsedTimer>
#include <QString>

namespace tessel::router {

// The SMS transport service, whose stop may outlast its StopService call.
inline constexpr int kTransportType = 2;

// What becomes of a service whose start failed.
inline QString RetryHint(int type, int longestSeconds)
{
    return QStringLiteral("The %1 service is tried again on the Router's periodic check, with a pause that grows to "
                          "%2 minutes, until it starts; Stop in the Manager's Services view (CONTROL:StopService%3) "
                          "ends the tries, and so does, without a desktop: tessel-setting set 'Services\\%1' "
                          "AutoStart 0")
        .arg(DisplayName(type))
        .arg(qMax(1, (longestSeconds + 59) / 60))
        .arg(type);
}

// The pid file that the service's program holds while it runs.
inline QString ServicePidFile(int type)
{
    return rpc::serverPidPath(rpc::programForClass(QString::fromLatin1(ServiceByType(type).className)));
}

inline QString ErrorLine(const QString& source, qint32 number, const QString& description)
{
    return QStringLiteral("%1: %2. %3").arg(source).arg(number).arg(description);
}

inline qint64 MonotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace tessel::router
