#pragma once

#include "platform/com/comerror.h"

#include <QString>

namespace tessel::rpc {

// Failure numbers of calls between processes, beside those of comerror.h.
namespace rpcerror {
// A call was under way when the peer process ended or dropped the link.
inline constexpr qint32 RemoteCallFailed = qint32(0x800706BEu);
// No reply came within the call's time-out.
inline constexpr qint32 CallTimedOut = qint32(0x8001011Fu);
// The server's method failed with something other than a ComError.
inline constexpr qint32 ServerFault = qint32(0x80010105u);
// An object was used from a thread other than the one that created it.
inline constexpr qint32 WrongThread = qint32(0x8001010Eu);
// The object has no method or property of that name.
inline constexpr qint32 MethodNotSupported = 438;
} // namespace rpcerror

// The failures this layer raises itself, with their usual descriptions.
ComError serverGone(const QString& source);
ComError callFailed(const QString& source, const QString& why);
ComError callTimedOut(const QString& source, const QString& method, int timeoutMs);
ComError cannotCreate(const QString& source, const QString& why);
ComError methodNotSupported(const QString& source, const QString& method);

} // namespace tessel::rpc
