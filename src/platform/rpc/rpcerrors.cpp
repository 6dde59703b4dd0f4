/*
 * Builds the ComError values that this layer raises itself, each pairing a fixed failure number
 * with an English description. The functions return the error rather than throw it, so a caller
 * can throw it or, as the server host does for a class it does not serve, copy its number, source
 * and text into a reply frame.
 */
#include "platform/rpc/rpcerrors.h"

namespace tessel::rpc {

ComError serverGone(const QString& source)
{
    return ComError(tessel::error::RemoteServerGone, source,
                    QStringLiteral("The remote server machine does not exist or is unavailable"));
}

ComError callFailed(const QString& source, const QString& why)
{
    return ComError(rpcerror::RemoteCallFailed, source,
                    QStringLiteral("The remote procedure call failed: %1").arg(why));
}

ComError callTimedOut(const QString& source, const QString& method, int timeoutMs)
{
    return ComError(rpcerror::CallTimedOut, source,
                    QStringLiteral("The call of %1 got no reply within %2 ms").arg(method).arg(timeoutMs));
}

ComError cannotCreate(const QString& source, const QString& why)
{
    return ComError(tessel::error::CannotCreateObject, source,
                    QStringLiteral("Cannot create the object: %1").arg(why));
}

ComError methodNotSupported(const QString& source, const QString& method)
{
    return ComError(rpcerror::MethodNotSupported, source,
                    QStringLiteral("Object doesn't support this property or method: %1").arg(method));
}

} // namespace tessel::rpc
