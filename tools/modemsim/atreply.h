#pragma once

#include "modemsim/storedmessage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>

namespace tessel::modemsim {

// Reply texts of a modem in verbose mode: every line is framed by CR LF.

// A final result line on its own: CR LF, the result, CR LF.
QByteArray resultReply(QByteArrayView result);
// Information lines followed by the final "OK".
QByteArray infoReply(const QList<QByteArray>& lines);
QByteArray okReply();
QByteArray cmsError(int code);  // the line "+CMS ERROR: <code>"
QByteArray cmeError(int code);  // the line "+CME ERROR: <code>"
// The prompt for message text.
QByteArray promptText();

// "+CMTI: "<storage>",<index>", framed as an unsolicited line.
QByteArray cmtiNotice(QByteArrayView storage, int index);
// A direct delivery ("+CMT") in PDU or text mode; empty when the message lacks that form.
// With `details` (AT+CSDH=1) a text-mode header ends in the text's length.
QByteArray cmtNotice(const StoredMessage& message, bool textMode, bool details = false);
// The "+CMGS: <ref>" answer to an accepted message, `extra` behind the reference.
QByteArray cmgsReply(int reference, const QByteArray& extra = {});

// The two lines of one listing entry or read answer; empty when the message lacks the form.
// With `details` (AT+CSDH=1) a text-mode header ends in the text's length.
QList<QByteArray> cmglEntry(int index, const StoredMessage& message, bool textMode, bool details = false);
QList<QByteArray> cmgrEntry(const StoredMessage& message, bool textMode, bool details = false);

QByteArray statusText(MessageStatus status);
std::optional<MessageStatus> statusFromText(QByteArrayView text);

bool isHexText(QByteArrayView text);
// Whether a text-form message's scheme (8-bit data or UCS2 in a general
// coding group) makes its text hexadecimal octets.
bool textIsHex(const StoredMessage& message);
// The length listings and read answers show: the given one, else the octets
// of a PDU, the octets of a hexadecimal text or the characters of a text.
int listedLength(const StoredMessage& message);
// Octets of a PDU after its service-centre part: what AT+CMGS=<length> and the
// listings count. Empty when the text is not whole hex octets or too short.
std::optional<int> tpduLength(QByteArrayView pduHex);
// The first octet of the TPDU (after the service-centre part).
std::optional<int> tpduFirstOctet(QByteArrayView pduHex);

} // namespace tessel::modemsim
