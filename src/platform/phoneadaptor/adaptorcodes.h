#pragma once

#include "platform/com/comerror.h"

#include <QtGlobal>

// Numbers that the phone adaptors give: failures of their calls, their last
// error codes and the phone's connection states.
namespace tessel::phoneadaptor {

namespace code {
// A failed adaptor call; the adaptor's last error code tells the cause.
inline constexpr qint32 AdaptorFailed = error::GenericFailure;
// Last error codes.
inline constexpr qint32 SlotEmpty = 7685;
inline constexpr qint32 CommsFault = 7689;
inline constexpr qint32 PhoneNotReady = 7935;
} // namespace code

namespace state {
inline constexpr qint32 Unknown = -1;
inline constexpr qint32 Attached = 0;
inline constexpr qint32 Removed = 1;
inline constexpr qint32 Disconnected = 2;
} // namespace state

// The message memory that received SMS are kept in.
inline constexpr qint32 InboxMemory = 0;

} // namespace tessel::phoneadaptor
