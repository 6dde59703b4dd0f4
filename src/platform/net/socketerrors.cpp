/*
 * Turns socket errors and exceptions into the numbers and texts of the log, and checks port texts
 * and log types. The functions keep no state. Refusals are thrown as ComError, whose number and
 * source FailureReport can put into a report line.
 */
#include "platform/net/socketerrors.h"

#include "platform/com/comerror.h"

namespace tessel::net {

int SocketErrorNumber(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return 10061;
    case QAbstractSocket::RemoteHostClosedError:
        return 10053;
    case QAbstractSocket::HostNotFoundError:
        return 11001;
    case QAbstractSocket::SocketTimeoutError:
        return 10060;
    case QAbstractSocket::NetworkError:
        return 10050;
    case QAbstractSocket::SocketAccessError:
        return 10013;
    case QAbstractSocket::SocketResourceError:
        return 10055;
    case QAbstractSocket::AddressInUseError:
        return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 10049;
    default:
        // Other errors keep Qt's own value above 10000: UnsupportedSocketOperationError, 10 in Qt,
        // becomes 10010, and the unknown error, -1, becomes 9999.
        return 10000 + int(error);
    }
}

QString FailureReport(const std::exception& failure, const QString& fallbackSource)
{
    // The pointer form of the cast gives null for other exceptions, which are then reported with
    // the number 0 and the fallback source.
    if (const auto* com = dynamic_cast<const ComError*>(&failure))
        return QStringLiteral("%1: %2. %3").arg(com->source()).arg(com->number()).arg(com->description());
    return QStringLiteral("%1: %2. %3").arg(fallbackSource).arg(0).arg(QString::fromLocal8Bit(failure.what()));
}

quint16 PortNumber(const QString& text, const QString& source)
{
    bool ok = false;
    // Read as a wider number so that the range can be tested before narrowing: 70000 would
    // otherwise turn into port 4464. Empty, negative or non-numeric text clears ok.
    const uint port = text.trimmed().toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        throw ComError(13, source, QStringLiteral("Type mismatch: '%1' is no port number").arg(text));
    return quint16(port);
}

void ThrowNotConnected(const QString& source)
{
    throw ComError(40006, source,
                   QStringLiteral("Wrong protocol or connection state for the requested transaction or request"));
}

bool PassesLogFilter(qint16 mode, int type)
{
    // A type 5 line is dropped in mode 0 and passes in mode 1; a type 7 line needs mode 2.
    switch (mode) {
    case 0:
        return type < 5;
    case 1:
        return type < 7;
    case 2:
        return true;
    default:
        return false;
    }
}

} // namespace tessel::net
