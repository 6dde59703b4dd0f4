#pragma once

#include <QtGlobal>

namespace tessel::modemix {

// A device's Direction as a number: 1 receives only, 2 sends only, 4 sends
// and receives. Any other number opens the device but it neither sends nor
// listens.
inline bool Sends(qint32 direction) { return direction == 2 || direction == 4; }
inline bool Listens(qint32 direction) { return direction == 1 || direction == 4; }
inline bool IsWorkingDirection(qint32 direction) { return Sends(direction) || Listens(direction); }

} // namespace tessel::modemix
