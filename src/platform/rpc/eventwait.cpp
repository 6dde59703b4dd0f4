#include "platform/rpc/eventwait.h"

#include <QEventLoop>
#include <QTimer>

namespace tessel::rpc {

bool waitUntil(const std::function<bool()>& ready, int pollMs, QDeadlineTimer deadline)
{
    if (ready())
        return true;
    bool done = false;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (ready()) {
            done = true;
            loop.quit();
        } else if (deadline.hasExpired()) {
            loop.quit();
        }
    });
    poll.start(pollMs);
    while (!done && !deadline.hasExpired()) {
        // exec() also returns when the program is ending; do not spin then.
        if (loop.exec() != 0)
            break;
    }
    return done || ready();
}

} // namespace tessel::rpc
