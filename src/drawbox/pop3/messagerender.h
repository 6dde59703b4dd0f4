#pragma once

#include "common/text/mailheader.h"

#include <QString>
#include <QtGlobal>

// The text a mail client receives for a mail-drop item: the header block made
// from the item's fields, its size, its unique id, and the cut of a body for
// TOP. Pure functions over text.
namespace tessel::pop3 {

// The fields of one mail-drop row, as the store's POP3 procedures give them.
// Body comes with GetP3MailItem rows, BodyLength with GetP3ItemStats rows.
struct MailDropRow {
    QString GWQID;
    QString DTReceived;
    QString Subject;
    QString Content; // content type, possibly followed by CR LF and a second header line
    QString MessageID;
    QString FromName;
    QString FromAddress;
    QString ToAddress;
    QString Body;
    qint64 BodyLength = 0;
};

// What a rendering needs besides the row.
struct RenderContext {
    // The session's host name (machine name, "." and the mail domain).
    QString HostName;
    // The Date value of an item stored without DTReceived, made from when the
    // item was stored so that it is the same in every session. Empty means
    // the present date and time.
    QString DateWhenEmpty;
};

// A header value on one line: each CR LF, CR or LF becomes one blank, and
// other control characters but the tab are dropped.
QString HeaderValue(const QString& value);

// Subject and sender names go out as RFC 2047 encoded words when needed.
using mailheader::EncodeHeaderText;

// The header block, ending with an empty line: Date, Subject, MIME-Version,
// Content-Type, Content-Transfer-Encoding (7bit unless the item names its
// own), Message-ID, From and To. Every line ends with CR LF.
QString RenderMessage(const MailDropRow& row, const RenderContext& context);

// The octets RETR sends for the message, before dot-stuffing and without
// the end line: the encoded header block, BodyLength and the CR LF after the body.
qint64 MessageSize(const MailDropRow& row, const RenderContext& context);

// The row's MessageID when it is a usable unique id (1 to 70 characters from
// "!" to "~"); the MD5 digest of the stored MessageID when one is stored but
// not usable; the MD5 digest of the header block when none is stored.
QString UniqueId(const MailDropRow& row, const RenderContext& context);

// The first Count lines of Body joined by CR LF; Body unchanged when it has
// no more than Count lines; empty for a Count of 0 or below.
QString TopLines(const QString& Body, qint64 Count);

// Body with one more "." in front of every line that begins with "."
// (RFC 1939 byte-stuffing).
QString ByteStuff(const QString& Body);

} // namespace tessel::pop3
