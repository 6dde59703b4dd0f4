#pragma once

#include <QByteArray>
#include <optional>

namespace tessel::modemsim {

// Message status as the storage commands number it (0 "REC UNREAD" ... 3 "STO SENT").
enum class MessageStatus { RecUnread = 0, RecRead = 1, StoUnsent = 2, StoSent = 3 };

// A message held in a storage of the modem, or delivered directly. A message
// is kept in the form it was given: a PDU is shown in PDU mode only, a text in
// text mode only (the simulator has no PDU codec), unless a text is given its
// PDU as well: it then shows in either mode, as on a real modem.
struct StoredMessage {
    enum class Form { Pdu, Text };

    Form form = Form::Pdu;
    MessageStatus status = MessageStatus::RecUnread;
    QByteArray pdu;        // upper- or lower-case hex, service-centre part included; a text's own PDU
    // The length shown in listings and read answers; empty means the length the
    // PDU or text really has. Set it to present one whose length does not match.
    std::optional<int> listedLength;
    QByteArray sender;     // text form: the sender number as the modem shows it
    QByteArray timestamp;  // text form: "yy/MM/dd,hh:mm:ss+zz"
    QByteArray text;       // text form: the text as given, line ends included
    // Text form: the coding scheme full headers show. With 8-bit data or UCS2
    // the text is given as the hexadecimal the modem writes, and its length
    // counts octets.
    int scheme = 0;
    // Text form: a status report, shown in text mode as these fields after
    // its status ("6,17,\"+44...\",145,\"<scts>\",\"<dt>\",0") with no
    // text line after its header.
    QByteArray reportFields;

    static StoredMessage fromPdu(const QByteArray& pduHex, MessageStatus status = MessageStatus::RecUnread)
    {
        StoredMessage message;
        message.form = Form::Pdu;
        message.pdu = pduHex;
        message.status = status;
        return message;
    }

    static StoredMessage fromText(const QByteArray& sender, const QByteArray& timestamp, const QByteArray& text,
                                  MessageStatus status = MessageStatus::RecUnread)
    {
        StoredMessage message;
        message.form = Form::Text;
        message.sender = sender;
        message.timestamp = timestamp;
        message.text = text;
        message.status = status;
        return message;
    }

    static StoredMessage textStatusReport(const QByteArray& fields, MessageStatus status = MessageStatus::RecUnread)
    {
        StoredMessage message;
        message.form = Form::Text;
        message.reportFields = fields;
        message.status = status;
        return message;
    }
};

} // namespace tessel::modemsim
