#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

// Reading the modem's answers out of the receive buffer. A reply ends at the
// first final result code that stands on a line of its own, wherever it is in
// the buffer; lines end with CR LF, CR or LF. In text mode the message text
// after a "+CMGR:", "+CMGL:" or "+CMT:" header is taken by its length (or, without
// one, as the single line that follows) and never read as modem lines; the
// header of a stored status report has no text after it.
namespace tessel::modemix {

struct ModemLine {
    qsizetype begin = 0; // first character of the line
    qsizetype end = 0;   // one past its last character, line end excluded
    qsizetype next = 0;  // one past its line end
    bool body = false;   // message text of the header line before it
    // A text whose header shows no length: taken as the one line that
    // follows, its end is not known (a line of it may have been taken for
    // a modem line).
    bool uncertain = false;
};

// The complete lines of the buffer, in order; an unterminated last line, or a
// message text still arriving, is left out.
std::vector<ModemLine> SplitModemLines(const QString& buffer, bool textBodies);

// What a full text-mode header (a read or a delivery with AT+CSDH=1) says of
// the text after it; nothing for a listing entry, which names neither, or a
// shorter header.
struct TextHeaderCoding {
    int scheme = 0;     // TP-DCS
    int firstOctet = 0; // its bit 0x40 announces a user-data header
};
std::optional<TextHeaderCoding> ReadTextHeaderCoding(QStringView header);

// Whether a text in the buffer was taken without its length (its end is
// not known).
bool HoldsUncertainText(const QString& buffer);

// Whether the first text-mode header in the buffer shows its text's length;
// nothing when the buffer holds no such header.
std::optional<bool> TextLengthShown(const QString& buffer);

// One past the last final result code of the buffer, every line read as a
// modem line: the end of an answer taken once the modem has gone quiet, when
// a line of a text of unknown length may look like a result.
std::optional<qsizetype> FindLastResultEnd(const QString& buffer);

// A read answer ("+CMGR:" header, text, final result code) taken whole. With
// a length in the header the text is taken by it; without, it is everything
// between the header and the answer's last final result code, so a line of
// it never passes for a result, a notice or another header; only a notice
// line set off by blank lines right before the final result, or written
// right after the header, is the modem's, not text (a start-up banner never
// is: a modem that restarts ends no answer).
struct WholeTextAnswer {
    QString header;
    QString text;
    QString before;          // what came ahead of the header: echo, notices
    // New-message notices the modem wrote between the header and the final
    // result code, each ended by CR LF.
    QStringList notices;
    // Other lines it wrote on its own there ("RING", "+CDSI: ...").
    QStringList unsolicited;
    bool lengthShown = false;
    bool ok = false;         // the answer ended in OK
};
std::optional<WholeTextAnswer> ReadWholeTextAnswer(const QString& reply, QStringView prefix);

// The first line of the buffer that is the header of a stored status report
// ("+CMGR:" or "+CMGL:" with its first octet where a message has its
// address); nothing when there is none.
std::optional<ModemLine> FindStatusReportHeader(const QString& buffer);

// Whether a line of the buffer is a "+CMGR:", "+CMGL:" or "+CMT:" header
// that a message text follows.
bool HoldsTextHeader(const QString& buffer);

// "OK", "ERROR", "+CMS ERROR: n" or "+CME ERROR: n".
bool IsFinalResult(QStringView line);

// "OK" or "ERROR" for a numeric result code of a modem set to ATV0 (a lone
// "0" or "4" ended by CR without LF); empty for any other line.
QString NumericResult(const QString& buffer, const ModemLine& line);

// The send prompt: "> " where a line begins (after a line end, or at the
// buffer's start), or a '>' alone on its line (some modules leave out the
// blank); never inside a message text. Its first position and one past its end.
std::optional<std::pair<qsizetype, qsizetype>> FindPrompt(const QString& buffer, bool textBodies);

// One past the final result line of the reply at the buffer's start, or
// nothing while the reply is incomplete.
std::optional<qsizetype> FindReplyEnd(const QString& buffer, bool textBodies);

// A lone line the modem writes on its own: a ring, a registration or status
// report, a vendor "^" notice, a start-up banner. commandName (such as
// "+CREG") keeps the command's own answer out of this.
bool IsUnsolicitedLine(QStringView line, QStringView commandName = {});

// A line a modem writes when it has (re)started: "RDY", "SMS Ready" and the like.
bool IsStartUpBanner(QStringView line);

// A line that may come from a restart or may be routine vendor noise
// ("^BOOT", "+CFUN:"): whether the modem kept its set-up is to be checked.
bool MayMeanRestart(QStringView line);

// The first line of a PDU-mode status report or cell broadcast
// ("+CDS: <length>"), which a PDU line follows.
bool IsTwoLineReport(QStringView line);

struct CleanedReply {
    QString text;              // the reply's own lines, each ended by CR LF
    QStringList notices;       // new-message notices met inside it, as TakeNewMessageReports gives them
    QStringList unsolicited;   // other lines the modem wrote on its own
    QString errorReport;       // "+CMS ERROR: n" or "+CME ERROR: n" when that ended the reply
};

// Splits a complete reply into the command's answer and what the modem wrote
// on its own in between. A final "+CMS ERROR"/"+CME ERROR" line reads
// "ERROR" in the text and is kept in errorReport.
CleanedReply CleanReply(const QString& reply, bool textBodies, QStringView commandName = {});

// The command's name as the modem echoes it in answers: "+CMGS" of
// "AT+CMGS=23", empty for basic commands.
QString CommandName(const QString& command);

} // namespace tessel::modemix
