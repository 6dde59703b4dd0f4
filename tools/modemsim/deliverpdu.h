#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace tessel::modemsim {

// The SMS-DELIVER PDU (hex, service-centre part first) of one SMS from
// `sender` ("+447700900123" or national digits) holding `text`: the GSM
// default alphabet when every character is in it, else UCS2. The time stamp
// is `sent` in UTC; the service centre is `centre` (digits, "+" for
// international), or none when empty. Nothing, with the reason in `error`,
// for a sender that is no number or a text longer than one SMS.
std::optional<QByteArray> buildDeliverPdu(const QString& sender, const QString& text, const QString& centre,
                                          const QDateTime& sent, QString* error);

} // namespace tessel::modemsim
