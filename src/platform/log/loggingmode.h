#pragma once

#include <QtGlobal>

namespace tessel::logging {

// Whether a logging mode lets an entry of MESSAGETYPE through: mode 0 passes
// types below 5, 1 below 7, 2 all, any other mode none.
inline bool Passes(qint32 mode, qint32 MessageType)
{
    switch (mode) {
    case 0:
        return MessageType < 5;
    case 1:
        return MessageType < 7;
    case 2:
        return true;
    default:
        return false;
    }
}

} // namespace tessel::logging
