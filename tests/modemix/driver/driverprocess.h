#pragma once

#include "platform/com/comerror.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/eventwait.h"
#include "platform/rpc/remoteobject.h"
#include "platform/rpc/serverprocess.h"

#include <QDeadlineTimer>
#include <QString>
#include <functional>

// Helpers of the tests that run the driver in its own process.
namespace tessel::modemix::test {

inline const QString kDriverProgram = QStringLiteral("tessel-modemix");

// The number of the failure a call raised, or 0 when it raised none.
inline qint32 ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ComError& e) {
        return e.number();
    }
    return 0;
}

// True once the driver process has ended and the object has seen it go.
inline bool DriverProcessGone(const rpc::RemoteObject& object, int patienceMs)
{
    return rpc::waitUntil(
        [&] { return rpc::pidFileHolder(rpc::serverPidPath(kDriverProgram)) == 0 && !object.isConnected(); }, 10,
        QDeadlineTimer(patienceMs));
}

} // namespace tessel::modemix::test
