#pragma once

#include <QString>

// Words of the AT dialogue, and the driver's name in the log, that several
// parts of the engine use.
namespace tessel::modemix {

inline const QString kSource = QStringLiteral("Com Port Driver");
inline const QString kCRLF = QStringLiteral("\r\n");
inline const QString kPrompt = QStringLiteral("> ");
inline const QString kTimeoutError = QStringLiteral("TIMEOUT ERROR");
// The reply of a command the modem restarted on before answering.
inline const QString kRestartedError = QStringLiteral("RESTARTED ERROR");
inline const QString kTagEscape = QStringLiteral("ESC");
inline const QString kTagSend = QStringLiteral("+CMGS");
inline const QString kStoredNotice = QStringLiteral("+CMTI:");
// How long a sent text's network answer is waited for (the engine's
// seconds); modules allow up to two minutes.
inline constexpr qint16 kNetworkAnswerSeconds = 120;
// Expected reply of a command whose answer ends at its last final result
// code once the modem has gone quiet (a text of unknown length may hold
// lines that look like results).
inline const QString kQuietEnd = QStringLiteral("\x01quiet");

// A reply that ends in the final result code OK.
inline bool IsOK(const QString& reply)
{
    return reply.endsWith(QStringLiteral("OK"));
}

} // namespace tessel::modemix
