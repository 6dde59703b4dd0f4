#pragma once

#include <QAbstractSocket>
#include <QString>
#include <exception>

namespace tessel::net {

// The number under which a socket failure is logged, in the numbering that the
// log readers know (10061 refused, 10053 aborted, ...).
int SocketErrorNumber(QAbstractSocket::SocketError error);

// The type-3 failure report: source + ": " + number + ". " + description.
QString FailureReport(const std::exception& failure, const QString& fallbackSource);

// The port of a connect: a whole number from 1 to 65535 (blanks around it
// allowed). Throws ComError 13 for anything else.
quint16 PortNumber(const QString& text, const QString& source);

// Thrown when a command is sent on a socket that is not connected.
[[noreturn]] void ThrowNotConnected(const QString& source);

// The mail clients' and servers' log filter: mode 0 passes types below 5, 1 below 7, 2 all,
// any other none.
bool PassesLogFilter(qint16 mode, int type);

} // namespace tessel::net
