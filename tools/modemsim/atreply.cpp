/*
 * Builds the byte strings a modem sends back: framed results, notices, listing entries and read
 * answers, and it also measures PDUs. The entry functions return unframed lines, which infoReply
 * can join and close with OK, while the notices carry their own CR LF. Text mode and PDU mode need
 * different message forms, and a message in the wrong form yields an empty result. The lengths
 * shown all come from listedLength, which falls back to tpduLength for PDUs.
 */
#include "modemsim/atreply.h"

#include "modemsim/hexdigit.h"

namespace tessel::modemsim {

namespace {

const QByteArray crlf("\r\n");

QByteArray quoted(QByteArrayView text)
{
    return '"' + text.toByteArray() + '"';
}

std::optional<int> octetAt(QByteArrayView hex, qsizetype octet)
{
    // Two hex digits make one octet, so octet 1 sits at positions 2 and 3; with "0791" that gives
    // 9 * 16 + 1 = 145.
    const qsizetype pos = octet * 2;
    if (pos + 1 >= hex.size())
        return std::nullopt;
    const int high = hexDigitValue(hex.at(pos));
    const int low = hexDigitValue(hex.at(pos + 1));
    if (high < 0 || low < 0)
        return std::nullopt;
    return high * 16 + low;
}

// The details AT+CSDH=1 adds to a text-mode header of a received message:
// type of address, first octet, protocol, coding scheme, service centre and
// its type, and the text's length.
QByteArray deliverDetails(const StoredMessage& message)
{
    return ",145,4,0," + QByteArray::number(message.scheme) + ",\"+447802000332\",145,"
           + QByteArray::number(listedLength(message));
}

// Text-mode header fields after the status: sender, name (empty) and, for
// received messages, the time stamp.
QByteArray textAddressFields(const StoredMessage& message)
{
    // The second comma closes the empty name field and comes only with a time stamp. A received
    // message gives "sender",,"time", an outgoing one stops at "sender", with its single trailing
    // comma.
    QByteArray fields = quoted(message.sender) + ",";
    if (message.status == MessageStatus::RecUnread || message.status == MessageStatus::RecRead)
        fields += "," + quoted(message.timestamp);
    return fields;
}

} // namespace

bool textIsHex(const StoredMessage& message)
{
    // The mask keeps the two top bits and the two alphabet bits. Scheme 0x19 becomes 0x08 and
    // counts as hex, while 0xF4 becomes 0xC4 and does not, because its top bits are set.
    const int alphabet = message.scheme & 0xCC;
    return alphabet == 0x04 || alphabet == 0x08;
}

int listedLength(const StoredMessage& message)
{
    if (message.listedLength)
        return *message.listedLength;
    // Two hex digits count as one octet, so the text "00410042" with scheme 8 has length 4.
    if (message.form == StoredMessage::Form::Text)
        return int(message.text.size()) / (textIsHex(message) ? 2 : 1);
    return tpduLength(message.pdu).value_or(0);
}

QByteArray resultReply(QByteArrayView result)
{
    return crlf + result.toByteArray() + crlf;
}

QByteArray infoReply(const QList<QByteArray>& lines)
{
    QByteArray reply;
    // Without lines the leading CR LF must go too, otherwise a stray blank line would precede the
    // OK frame.
    if (!lines.isEmpty())
        reply = crlf + lines.join(crlf) + crlf;
    return reply + okReply();
}

QByteArray okReply()
{
    return resultReply("OK");
}

QByteArray cmsError(int code)
{
    return "+CMS ERROR: " + QByteArray::number(code);
}

QByteArray cmeError(int code)
{
    return "+CME ERROR: " + QByteArray::number(code);
}

QByteArray promptText()
{
    return "\r\n> ";
}

QByteArray cmtiNotice(QByteArrayView storage, int index)
{
    return crlf + "+CMTI: " + quoted(storage) + "," + QByteArray::number(index) + crlf;
}

QByteArray cmtNotice(const StoredMessage& message, bool textMode, bool details)
{
    if (textMode) {
        if (message.form != StoredMessage::Form::Text)
            return {};
        return crlf + "+CMT: " + quoted(message.sender) + ",," + quoted(message.timestamp)
            + (details ? deliverDetails(message) : QByteArray()) + crlf + message.text + crlf;
    }
    if (message.form != StoredMessage::Form::Pdu)
        return {};
    return crlf + "+CMT: ," + QByteArray::number(listedLength(message)) + crlf + message.pdu + crlf;
}

QByteArray cmgsReply(int reference, const QByteArray& extra)
{
    return infoReply({"+CMGS: " + QByteArray::number(reference) + extra});
}

QList<QByteArray> cmglEntry(int index, const StoredMessage& message, bool textMode, bool details)
{
    const QByteArray prefix = "+CMGL: " + QByteArray::number(index) + ",";
    if (textMode) {
        if (message.form != StoredMessage::Form::Text)
            return {};
        // A message with report fields is a single line: those fields replace the address, the
        // details and the text line.
        if (!message.reportFields.isEmpty())
            return {prefix + quoted(statusText(message.status)) + "," + message.reportFields};
        // The details stand in their places: an outgoing message's empty
        // time stamp is written before them.
        const bool outgoing = message.status == MessageStatus::StoUnsent || message.status == MessageStatus::StoSent;
        // For an outgoing message the pieces join to "sender",,,145,N and for a received one to
        // "sender",,"time",145,N, so the type of address keeps its place.
        const QByteArray length = details ? QByteArray(outgoing ? "," : "") + ",145,"
                                                + QByteArray::number(listedLength(message))
                                          : QByteArray();
        return {prefix + quoted(statusText(message.status)) + "," + textAddressFields(message) + length,
                message.text};
    }
    if (message.form != StoredMessage::Form::Pdu)
        return {};
    // PDU mode shows the status as its enum value, so the enumerators' numbers are part of the
    // wire format and must not be reordered.
    return {prefix + QByteArray::number(static_cast<int>(message.status)) + ",,"
                + QByteArray::number(listedLength(message)),
            message.pdu};
}

QList<QByteArray> cmgrEntry(const StoredMessage& message, bool textMode, bool details)
{
    if (textMode) {
        if (message.form != StoredMessage::Form::Text)
            return {};
        if (!message.reportFields.isEmpty())
            return {"+CMGR: " + quoted(statusText(message.status)) + "," + message.reportFields};
        // Unlike a listing entry, a read answer adds no comma for a missing time stamp: an
        // outgoing message continues as "sender",,145 and so on.
        const QByteArray length = details ? deliverDetails(message) : QByteArray();
        return {"+CMGR: " + quoted(statusText(message.status)) + "," + textAddressFields(message) + length,
                message.text};
    }
    if (message.form != StoredMessage::Form::Pdu)
        return {};
    return {"+CMGR: " + QByteArray::number(static_cast<int>(message.status)) + ",,"
                + QByteArray::number(listedLength(message)),
            message.pdu};
}

QByteArray statusText(MessageStatus status)
{
    switch (status) {
    case MessageStatus::RecUnread:
        return "REC UNREAD";
    case MessageStatus::RecRead:
        return "REC READ";
    case MessageStatus::StoUnsent:
        return "STO UNSENT";
    case MessageStatus::StoSent:
        return "STO SENT";
    }
    return {};
}

std::optional<MessageStatus> statusFromText(QByteArrayView text)
{
    // Searching through statusText keeps both directions in step. The bounds rely on the four
    // enumerators having the values 0 to 3.
    for (int value = 0; value <= 3; ++value) {
        const auto status = static_cast<MessageStatus>(value);
        if (text == statusText(status))
            return status;
    }
    return std::nullopt;
}

bool isHexText(QByteArrayView text)
{
    for (char c : text) {
        if (hexDigitValue(c) < 0)
            return false;
    }
    return true;
}

std::optional<int> tpduLength(QByteArrayView pduHex)
{
    if (pduHex.isEmpty() || pduHex.size() % 2 != 0 || !isHexText(pduHex))
        return std::nullopt;
    // The checks above guarantee at least two valid hex digits, so octet 0 can be dereferenced.
    const int smscLength = *octetAt(pduHex, 0);
    // One octet goes for the length itself and smscLength for what it counts: 32 octets starting
    // with 07 leave 32 - 1 - 7 = 24.
    const qsizetype octets = pduHex.size() / 2 - 1 - smscLength;
    if (octets <= 0)
        return std::nullopt;
    return static_cast<int>(octets);
}

std::optional<int> tpduFirstOctet(QByteArrayView pduHex)
{
    if (!tpduLength(pduHex))
        return std::nullopt;
    // A TPDU length above zero proves that this octet exists. With a leading 07 it is octet 8,
    // counted from 0.
    return octetAt(pduHex, 1 + *octetAt(pduHex, 0));
}

} // namespace tessel::modemsim
