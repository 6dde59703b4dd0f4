// The engine's functions over text: reply trimming, error reports and new-
// message notices in the receive buffer, and port settings texts.
#include "common/text/trimcrlf.h"
#include "modemix/engine/unsolicited.h"
#include "modemix/serial/linesettings.h"

#include <gtest/gtest.h>

using namespace tessel::modemix;
using tessel::TrimCRLF;

namespace {

TEST(TrimCRLF, WholePairsAtBothEndsAndOneFinalDot)
{
    // The function also changes its argument, which callerAfter records: the final dot is taken
    // off the caller's own text, while line ends are trimmed in the result only. "\r\nX\r\n."
    // shows the order: without its dot the text ends in CRLF, which can then be trimmed to give
    // "X". A lone CR or LF is no pair and stops the trimming.
    const struct {
        const char* in;
        const char* out;
        const char* callerAfter;
    } cases[] = {
        {"", "", ""},
        {"\r\nOK\r\n", "OK", "\r\nOK\r\n"},
        {"\r\n\r\nA\r\nB\r\n\r\n", "A\r\nB", "\r\n\r\nA\r\nB\r\n\r\n"},
        {"\rOK\n", "\rOK\n", "\rOK\n"},
        {"\n\r\nOK", "\n\r\nOK", "\n\r\nOK"},
        {"abc.", "abc", "abc"},
        {"\r\nX\r\n.", "X", "\r\nX\r\n"},
        {"\r\n", "", "\r\n"},
    };
    for (const auto& c : cases) {
        QString text = QString::fromLatin1(c.in);
        EXPECT_EQ(TrimCRLF(text), QString::fromLatin1(c.out)) << c.in;
        EXPECT_EQ(text, QString::fromLatin1(c.callerAfter)) << c.in;
    }
}

TEST(ErrorReports, BecomePlainErrorLines)
{
    // One call takes the first report only, so the CME line after CMS 304 stays in the buffer. A
    // report without its line end stays too, because "5" may be the start of "500". In the last
    // case the header gives a text length of 15, exactly the length of "+CMS ERROR: 500", so that
    // line belongs to the message.
    const struct {
        const char* in;
        const char* label; // nullptr: no report
        const char* value;
        const char* after;
    } cases[] = {
        {"\r\n+CMS ERROR: 500\r\n", "CMS Error: ", "500", "ERROR\r\n"},
        {"AT+CPIN=\"1\"\r\r\n+CME ERROR: 16\r\n", "CME Error: ", "16", "AT+CPIN=\"1\"\r\r\nERROR\r\n"},
        {"\r\n+CMS ERROR: 304\r\n\r\n+CME ERROR: 3\r\n", "CMS Error: ", "304", "ERROR\r\n\r\n+CME ERROR: 3\r\n"},
        {"\r\n+CMS ERROR: 5", nullptr, nullptr, "\r\n+CMS ERROR: 5"},
        {"\r\nOK\r\n", nullptr, nullptr, "\r\nOK\r\n"},
        {"\r+CMS ERROR: 321\r", "CMS Error: ", "321", "\rERROR\r\n"},
        // a line of a text-mode message is no report
        {"\r\n+CMGR: \"REC READ\",\"+4477\",,\"24/01/01,10:00:00+00\",145,4,0,0,\"+44\",145,15\r\n"
         "+CMS ERROR: 500\r\n\r\nOK\r\n",
         nullptr, nullptr,
         "\r\n+CMGR: \"REC READ\",\"+4477\",,\"24/01/01,10:00:00+00\",145,4,0,0,\"+44\",145,15\r\n"
         "+CMS ERROR: 500\r\n\r\nOK\r\n"},
    };
    for (const auto& c : cases) {
        QString buffer = QString::fromLatin1(c.in);
        const std::optional<ErrorReport> report = TakeErrorReport(buffer, true);
        // Where no report is found, the buffer has to come back unchanged, which the comparison
        // after the branch checks.
        if (c.label) {
            ASSERT_TRUE(report) << c.in;
            EXPECT_EQ(report->label, QLatin1String(c.label));
            EXPECT_EQ(report->value, QLatin1String(c.value));
        } else {
            EXPECT_FALSE(report) << c.in;
        }
        EXPECT_EQ(buffer, QString::fromLatin1(c.after)) << c.in;
    }
}

// held is the position in the remaining buffer where an unfinished notice begins, or -1 when there
// is none. In "\r\nOK\r\n\r\n+CMTI: \"ME\",7" it is 8, after four two-character pieces. textBodies
// tells the function to treat the text after a text-mode header as message text.
struct NoticeCase {
    const char* input;
    QStringList reports;
    const char* remaining;
    qsizetype held;
    bool textBodies = false;
};

// A text-mode read answer whose text holds a notice and a final result.
const char kReadWithNoticeText[] = "\r\n+CMGR: \"REC UNREAD\",\"+4477\",,\"24/01/01,10:00:00+00\",145,4,0,0,\"+44\",145,"
                                   "26\r\n+CMTI: \"SM\",9\r\nOK\r\n+CMT: x\r\n\r\nOK\r\n";

// Reports come out without the blank line before them and with CRLF ends, even from modems that
// send CR or LF alone. A notice has to start a line, so "xx+CMTI" is none, and "+CSQ: 1" is not
// held because it cannot grow into one. A PDU delivery is complete at the end of its second line.
// Text deliveries go by the length in the header: 18 covers the 13 characters of the notice, CRLF
// and "end", so with only 15 present the delivery is held.
const NoticeCase kNoticeCases[] = {
    {"\r\n+CMTI: \"SM\",3\r\n", {"+CMTI: \"SM\",3\r\n"}, "", -1},
    {"\r\n+CMT: ,24\r\n0791AB12\r\n", {"+CMT: ,24\r\n0791AB12\r\n"}, "", -1},
    {"\r\n+CMT: ,24\r\n0791A", {}, "\r\n+CMT: ,24\r\n0791A", 2},
    {"\r\n+CMT: ,24", {}, "\r\n+CMT: ,24", 2},
    {"\r\n+CM", {}, "\r\n+CM", 2},
    {"AT+CSQ\r\r\n+CSQ: 15,99\r\n\r\n+CMTI: \"SM\",1\r\n\r\nOK\r\n",
     {"+CMTI: \"SM\",1\r\n"},
     "AT+CSQ\r\r\n+CSQ: 15,99\r\n\r\nOK\r\n",
     -1},
    {"\r\n+CMTI: \"SM\",1\r\n\r\n+CMTI: \"SM\",2\r\n", {"+CMTI: \"SM\",1\r\n", "+CMTI: \"SM\",2\r\n"}, "", -1},
    {"OK\r\n+CMTI: \"SM\",4\r\n", {"+CMTI: \"SM\",4\r\n"}, "OK\r\n", -1},
    {"\r\nOK\r\n\r\n+CMTI: \"ME\",7", {}, "\r\nOK\r\n\r\n+CMTI: \"ME\",7", 8},
    {"xx+CMTI: \"SM\",1\r\n", {}, "xx+CMTI: \"SM\",1\r\n", -1},
    {"\r\n+CSQ: 1", {}, "\r\n+CSQ: 1", -1},
    {"\r\n+CMGL: 1,0,,24\r\n", {}, "\r\n+CMGL: 1,0,,24\r\n", -1},
    // modems that end their lines with CR alone, or LF alone
    {"\r+CMTI: \"SM\",3\r", {"+CMTI: \"SM\",3\r\n"}, "", -1},
    {"\r+CMTI: \"SM\",1\r\r+CMTI: \"SM\",2\r", {"+CMTI: \"SM\",1\r\n", "+CMTI: \"SM\",2\r\n"}, "", -1},
    {"\r+CSQ: 15,99\r\r0\r\r+CMTI: \"SM\",4\r", {"+CMTI: \"SM\",4\r\n"}, "\r+CSQ: 15,99\r\r0\r", -1},
    {"\r+CMT: ,24\r0791AB12\r", {"+CMT: ,24\r\n0791AB12\r\n"}, "", -1},
    {"\n+CMTI: \"SM\",5\n", {"+CMTI: \"SM\",5\r\n"}, "", -1},
    // nothing inside a text-mode message text is a notice
    {kReadWithNoticeText, {}, kReadWithNoticeText, -1, true},
    {"\r\n+CMT: \"+4477\",,\"24/01/01,10:00:00+00\",145,4,0,0,\"+44\",145,18\r\n+CMTI: \"SM\",9\r\nend\r\n",
     {"+CMT: \"+4477\",,\"24/01/01,10:00:00+00\",145,4,0,0,\"+44\",145,18\r\n+CMTI: \"SM\",9\r\nend\r\n"}, "", -1, true},
    {"\r\n+CMT: \"+4477\",,\"24/01/01,10:00:00+00\",145,4,0,0,\"+44\",145,18\r\n+CMTI: \"SM\",9\r\n",
     {}, "\r\n+CMT: \"+4477\",,\"24/01/01,10:00:00+00\",145,4,0,0,\"+44\",145,18\r\n+CMTI: \"SM\",9\r\n", 2, true},
};

// The lines of a buffer, blank ones left out.
QStringList FilledLines(const QString& buffer)
{
    // Turning CR into LF and dropping empty parts makes CR, LF and CRLF equal: "\r\nOK\r\n" and
    // "\rOK\r" both give just "OK".
    QString lines = buffer;
    lines.replace(u'\r', u'\n');
    return lines.split(u'\n', Qt::SkipEmptyParts);
}

TEST(NewMessageNotices, TakenWholeAndKeptWhileIncomplete)
{
    for (const NoticeCase& c : kNoticeCases) {
        QString buffer = QString::fromLatin1(c.input);
        QStringList reports;
        // The buffer is changed in place and the reports are added to the list, so what was taken
        // and what was left are compared separately.
        const qsizetype held = TakeNewMessageReports(buffer, reports, c.textBodies);
        EXPECT_EQ(reports, c.reports) << c.input;
        EXPECT_EQ(buffer, QString::fromLatin1(c.remaining)) << c.input;
        EXPECT_EQ(held, c.held) << c.input;
    }
}

// Serial input can be split anywhere, so a notice must be neither taken early nor reported twice.
// The same buffer and report list are used for each character, as the reports have to add up to
// those of the whole input.
TEST(NewMessageNotices, ByteAtATimeGivesTheSameAsWhole)
{
    for (const NoticeCase& c : kNoticeCases) {
        const QString input = QString::fromLatin1(c.input);
        QString buffer;
        QStringList reports;
        qsizetype held = -1;
        for (QChar ch : input) {
            buffer += ch;
            held = TakeNewMessageReports(buffer, reports, c.textBodies);
        }
        EXPECT_EQ(reports, c.reports) << c.input;
        // A CR that ends what has come so far ends its line: the LF that may
        // follow it stays behind as a blank line.
        EXPECT_EQ(FilledLines(buffer), FilledLines(QString::fromLatin1(c.remaining))) << c.input;
        // Only whether something is held is compared. An LF left behind by an earlier line moves
        // the position, so the exact number may differ from that of the whole input.
        EXPECT_EQ(held >= 0, c.held >= 0) << c.input;
    }
}

// A delivered text that shows no length runs on: lines in it that look like
// notices or headers are text. It ends at a notice set off by a blank line,
// or, once the modem has gone quiet, where the input ends; until then it is
// still arriving and nothing of it is taken.
TEST(NewMessageNotices, ADeliveredTextOfUnknownLengthRunsOnToTheNextNoticeOrTheQuiet)
{
    const QString header = QStringLiteral("+CMT: \"+4477\",,\"24/01/01,10:00:00+00\"\r\n");
    // Two lines of this text look like a delivery header and a notice, but no blank line comes
    // before them, so both have to stay part of the message. The header above gives no length that
    // could settle the question.
    const QString text = QStringLiteral("hi\r\n+CMT: \"+15550001\",,\"24/01/01,10:00:00+00\"\r\nbank\r\n+CMTI: \"SM\",9");
    const QString next = QStringLiteral("+CMT: \"+4478\",,\"24/01/01,10:00:01+00\"\r\nnext\r\n");
    // A quiet modem ends the last text and nothing is held. While input may still arrive, the
    // unfinished delivery moves to position 0, as the blank line before it is dropped. In the last
    // case the second header ends the first text, which is reported, and the second delivery waits
    // in its turn.
    const struct {
        const char* name;
        QString input;
        bool quiet;
        QStringList reports;
        qsizetype held;
        QString remaining;
    } cases[] = {
        {"QuietAtItsEnd", "\r\n" + header + text + "\r\n", true, {header + text + "\r\n"}, -1, ""},
        {"StillArriving", "\r\n" + header + text + "\r\n", false, {}, 0, header + text + "\r\n"},
        {"ANoticeAfterABlankLine", "\r\n" + header + text + "\r\n\r\n+CMTI: \"SM\",4\r\n", false,
         {header + text + "\r\n", "+CMTI: \"SM\",4\r\n"}, -1, ""},
        {"ADeliveryAfterABlankLine", "\r\n" + header + text + "\r\n\r\n" + next, true, {header + text + "\r\n", next},
         -1, ""},
        {"ADeliveryAfterABlankLineStillArriving", "\r\n" + header + text + "\r\n\r\n" + next, false,
         {header + text + "\r\n"}, 0, next},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString buffer = c.input;
        QStringList reports;
        // The third argument allows text bodies; the fourth says that the modem has gone quiet,
        // which only matters here for a text that nothing else ends.
        EXPECT_EQ(TakeNewMessageReports(buffer, reports, true, c.quiet), c.held);
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(buffer, c.remaining);
    }
}

// A delivery's header tells its form: PDU mode's "[<alpha>],<length>" or
// text mode's sender, name and time stamp, whatever the device's mode.
TEST(NewMessageNotices, TheDeliveryHeaderTellsItsForm)
{
    // A comma inside the quoted name does not count as the separator, so "Ann, Bob" is still PDU
    // form. A number at the end is not enough: the text header ending in 145,5 has further fields.
    // "24x" is no length, "+CMT: 24" lacks the comma, and +CMTI announces a stored message and
    // delivers none.
    const struct {
        const char* header;
        bool pdu;
    } cases[] = {
        {"+CMT: ,24", true},
        {"+CMT: \"\",24", true},
        {"+CMT: \"Ann, Bob\",24", true},
        {"+CMT: \"+447700900123\",,\"07/02/27,10:24:03+08\"", false},
        {"+CMT: \"+447700900123\",,\"07/02/27,10:24:03+08\",145,4,0,0,\"+44\",145,5", false},
        {"+CMT: \"+447700900123\",24x", false},
        {"+CMT: 24", false},
        {"+CMTI: \"SM\",3", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPduDelivery(QString::fromLatin1(c.header)), c.pdu) << c.header;
}

TEST(LineSettings, ParsedOrRefused)
{
    // The parity letter may be in either case. Numbers that merely look plausible are refused:
    // 9601 and 14400 are not accepted rates, 4 is too few data bits and 3 is no stop bit value. A
    // missing field refuses the whole text, with no default filled in.
    const struct {
        const char* text;
        bool ok;
        int baud;
        LineSettings::Parity parity;
        int dataBits;
        LineSettings::StopBits stop;
    } cases[] = {
        {"9600,N,8,1", true, 9600, LineSettings::Parity::None, 8, LineSettings::StopBits::One},
        {"115200,e,7,2", true, 115200, LineSettings::Parity::Even, 7, LineSettings::StopBits::Two},
        {"2400,O,5,1.5", true, 2400, LineSettings::Parity::Odd, 5, LineSettings::StopBits::OneAndHalf},
        {"19200,M,8,1", true, 19200, LineSettings::Parity::Mark, 8, LineSettings::StopBits::One},
        {"19200,S,8,1", true, 19200, LineSettings::Parity::Space, 8, LineSettings::StopBits::One},
        {"9600,N,4,1", false, 0, {}, 0, {}},
        {"9600,X,8,1", false, 0, {}, 0, {}},
        {"9601,N,8,1", false, 0, {}, 0, {}},
        {"14400,N,8,1", false, 0, {}, 0, {}},
        {"9600,N,8,3", false, 0, {}, 0, {}},
        {"9600,N,8", false, 0, {}, 0, {}},
        {"", false, 0, {}, 0, {}},
    };
    for (const auto& c : cases) {
        const std::optional<LineSettings> s = ParseLineSettings(QLatin1String(c.text));
        ASSERT_EQ(s.has_value(), c.ok) << c.text;
        // A refused text has no settings to compare; the zeros in those rows only fill the
        // columns.
        if (!s)
            continue;
        EXPECT_EQ(s->baudRate, c.baud) << c.text;
        EXPECT_EQ(s->parity, c.parity) << c.text;
        EXPECT_EQ(s->dataBits, c.dataBits) << c.text;
        EXPECT_EQ(s->stopBits, c.stop) << c.text;
    }
}

} // namespace
