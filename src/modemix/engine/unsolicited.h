#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The modem's unsolicited texts inside the receive buffer: error reports that
// end a waiting command, and new-message notices for the receive side.
// Functions over the buffer text only, so that they are tested without a port.
namespace tessel::modemix {

struct ErrorReport {
    QString label; // "CMS Error: " or "CME Error: "
    QString value; // the error value, such as 500
};

// Rewrites the first "+CMS ERROR" report, else the first "+CME ERROR" report,
// into a plain "ERROR" line, so that the waiting command sees an error, and
// drops a CR LF at the buffer's start. Nothing when there is no complete report.
// Lines end with CR LF, CR or LF; with textBodies, a line of a text-mode
// message text is never a report.
std::optional<ErrorReport> TakeErrorReport(QString& buffer, bool textBodies = false);

// Takes every complete new-message notice out of the buffer, in order, into
// reports: a "+CMTI:" line, or a "+CMT:" line with its message (the line
// that follows it, or in text mode the text its header counts), each ended
// by CR LF whatever the modem ended it with, and without the blank line in
// front of it. Lines end with CR LF, CR or LF; with textBodies, nothing
// inside a text-mode message text is a notice, and a delivered text that
// shows no length runs on to the next notice set off by a blank line, or,
// once the input is quiet, to the buffer's end (until then it is still
// arriving). A notice still arriving stays in the buffer: the result is the
// position where it begins, or -1 when the buffer ends with no partial
// notice. Nothing before that position belongs to a notice.
qsizetype TakeNewMessageReports(QString& buffer, QStringList& reports, bool textBodies = false,
                                bool inputQuiet = true);

// Whether the buffer holds a text-mode "+CMT:" delivery whose header shows
// no length.
bool HoldsDeliveryOfUnknownEnd(const QString& buffer);

// Whether a "+CMT:" header is that of PDU mode ("+CMT: [<alpha>],<length>",
// a PDU line after it) rather than text mode's ("+CMT: <oa>,[<alpha>],<scts>..."):
// a delivery that comes while a text-mode device reads in PDU mode has the
// PDU form.
bool IsPduDelivery(QStringView header);

struct StoredNotice {
    QString storage; // as the notice names it, upper case; empty when it names none
    qint16 location = -1;
};

// The storage and location of a "+CMTI:" notice; nothing for other texts.
std::optional<StoredNotice> ParseStoredNotice(const QString& report);

} // namespace tessel::modemix
