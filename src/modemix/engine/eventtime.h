#pragma once

#include <QDateTime>
#include <QString>

namespace tessel::modemix {

// The current local date and time as the engine's events carry it.
inline QString EventTimeNow()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace tessel::modemix
