// Reading replies as real modules write them: numeric result codes (ATV0),
// the send prompt with and without its blank, and status reports in PDU
// mode whose PDU line must not stay in the command's answer.
#include "modemix/engine/replyscan.h"
#include "modemix/engine/textmodedata.h"

#include <gtest/gtest.h>

using namespace tessel::modemix;

namespace {

TEST(ReplyEnd, NumericResultCodesEndAReplyOnlyWhenEndedByALoneCR)
{
    const struct {
        const char* buffer;
        qsizetype end; // -1: incomplete
        const char* text;
    } cases[] = {
        {"0\r", 2, "OK\r\n"},
        {"+CSQ: 15,99\r\n0\r", 15, "+CSQ: 15,99\r\nOK\r\n"},
        {"4\r", 2, "ERROR\r\n"},
        {"AT+CMGS=23\r+CMGS: 7\r\n0\r+CMTI: \"SM\",2\r\n", 23, "AT+CMGS=23\r\n+CMGS: 7\r\nOK\r\n"},
        {"+CMS ERROR: 38\r", 15, "ERROR\r\n"},
        // a line holding a digit, ended as verbose lines are, is information
        {"\r\n+CSQ: 15,99\r\n0\r\n", -1, nullptr},
        {"\r\n0\r\n\r\nOK\r\n", 11, "\r\n0\r\n\r\nOK\r\n"},
        {"3\r", -1, nullptr},
    };
    for (const auto& c : cases) {
        const QString buffer = QString::fromLatin1(c.buffer);
        const std::optional<qsizetype> end = FindReplyEnd(buffer, false);
        if (c.end < 0) {
            EXPECT_FALSE(end.has_value()) << c.buffer;
            continue;
        }
        ASSERT_TRUE(end.has_value()) << c.buffer;
        EXPECT_EQ(*end, c.end) << c.buffer;
        EXPECT_EQ(CleanReply(buffer.left(*end), false).text, QString::fromLatin1(c.text)) << c.buffer;
    }
}

TEST(ReplyEnd, ATextBodyOfADigitIsNeverAResult)
{
    const QString buffer = QStringLiteral("+CMGR: \"REC UNREAD\",\"+4477\",,\"24/01/01,10:00:00+00\",145,4,0,0,"
                                          "\"+44\",145,1\r\n4\r0\r");
    const std::optional<qsizetype> end = FindReplyEnd(buffer, true);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, buffer.size());
    EXPECT_TRUE(CleanReply(buffer, true).text.endsWith(QStringLiteral("\r\n4\r\nOK\r\n")));
}

// The text after a text-mode read header: read whole by the length the
// header gives, in the unit of the coding scheme it names.
TEST(TextBody, TakenByTheLengthItsHeaderCounts)
{
    const QString head = QStringLiteral("+CMGR: \"REC UNREAD\",\"+4477\",,\"24/01/01,10:00:00+00\",145,4,0,%1,"
                                        "\"+44\",145,%2\r\n");
    const struct {
        const char* name;
        int dcs;
        int length;
        const char* body;     // as the modem writes it
        const char* after;    // what follows it
        const char* expected; // nullptr: the text has not all come yet
    } cases[] = {
        {"LinesLikeResults", 0, 40, "MT-err status line\r\n+CMS ERROR: 500\r\nend", "\r\n\r\nOK\r\n",
         "MT-err status line\r\n+CMS ERROR: 500\r\nend"},
        {"EndsInOk", 0, 14, "MT-ok just\r\nOK", "\r\n\r\nOK\r\n", "MT-ok just\r\nOK"},
        {"EachCrLfCountedOnce", 0, 38, "MT-err status line\r\n+CMS ERROR: 500\r\nend", "\r\n\r\nOK\r\n",
         "MT-err status line\r\n+CMS ERROR: 500\r\nend"},
        {"CountedShortNeverCut", 0, 20, "first line\r\nOK\r\nlast line", "\r\n\r\nOK\r\n",
         "first line\r\nOK\r\nlast line"},
        {"EmptyText", 0, 0, "", "\r\n\r\nOK\r\n", ""},
        {"EightBitAsHexOctets", 4, 3, "4F4B0D", "\r\n\r\nOK\r\n", "4F4B0D"},
        {"Ucs2Octets", 8, 4, "004F004B", "\r\n\r\nOK\r\n", "004F004B"},
        {"Ucs2CountedInCharacters", 8, 2, "004F004B", "\r\n\r\nOK\r\n", "004F004B"},
        // the F group: its 8-bit bit alone makes the text hexadecimal
        {"FGroupData", 0xF5, 3, "4F4B0D", "\r\n\r\nOK\r\n", "4F4B0D"},
        {"FGroupText", 0xF1, 2, "OK", "\r\n\r\nOK\r\n", "OK"},
        {"StillArriving", 0, 40, "MT-err status line\r\n+CMS ERROR: 500\r\n", "", nullptr},
    };
    for (const auto& c : cases) {
        const QString buffer = head.arg(c.dcs).arg(c.length) + QLatin1String(c.body) + QLatin1String(c.after);
        const std::vector<ModemLine> lines = SplitModemLines(buffer, true);
        ASSERT_FALSE(lines.empty()) << c.name;
        if (!c.expected) {
            EXPECT_EQ(lines.size(), 1u) << c.name;
            EXPECT_FALSE(FindReplyEnd(buffer, true).has_value()) << c.name;
            continue;
        }
        ASSERT_GE(lines.size(), 2u) << c.name;
        ASSERT_TRUE(lines[1].body) << c.name;
        EXPECT_EQ(buffer.mid(lines[1].begin, lines[1].end - lines[1].begin), QLatin1String(c.expected)) << c.name;
        for (size_t i = 2; i < lines.size(); ++i)
            EXPECT_FALSE(lines[i].body) << c.name;
        EXPECT_EQ(FindReplyEnd(buffer, true), buffer.size()) << c.name;
    }
}

// A text whose header shows no length is the one line after it, and marked
// so: its end is not known. Fed whole and byte by byte, a text read by its
// length is never marked, and one without is never taken as more than a line.
TEST(TextBody, WithoutALengthItsEndIsUncertain)
{
    const struct {
        const char* name;
        const char* buffer;
        const char* text; // the text taken
        bool uncertain;
    } cases[] = {
        {"ReadWithoutLength", "+CMGR: \"REC UNREAD\",\"+4477\",,\"24/01/01,10:00:00+00\"\r\nMT-ok just\r\nOK\r\nrest\r\n",
         "MT-ok just", true},
        {"ListingWithoutLength", "+CMGL: 2,\"REC UNREAD\",\"+4477\",,\"24/01/01,10:00:00+00\"\r\nline\r\n+CMTI: \"SM\",9\r\n",
         "line", true},
        {"DeliveryWithoutLength", "+CMT: \"+4477\",,\"24/01/01,10:00:00+00\"\r\nfirst\r\n+CMS ERROR: 500\r\n", "first",
         true},
        {"ReadWithLength",
         "+CMGR: \"REC UNREAD\",\"+4477\",,\"24/01/01,10:00:00+00\",145,4,0,0,\"+44\",145,14\r\nMT-ok just\r\nOK\r\n\r\nOK\r\n",
         "MT-ok just\r\nOK", false},
        {"ListingWithLength", "+CMGL: 2,\"REC UNREAD\",\"+4477\",,\"24/01/01,10:00:00+00\",145,4\r\nline\r\n",
         "line", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString buffer = QString::fromLatin1(c.buffer);
        const std::vector<ModemLine> lines = SplitModemLines(buffer, true);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_TRUE(lines[1].body);
        EXPECT_EQ(lines[1].uncertain, c.uncertain);
        EXPECT_EQ(buffer.mid(lines[1].begin, lines[1].end - lines[1].begin), QLatin1String(c.text));
        EXPECT_EQ(HoldsUncertainText(buffer), c.uncertain);
        for (size_t i = 2; i < lines.size(); ++i)
            EXPECT_FALSE(lines[i].body || lines[i].uncertain);
        for (qsizetype n = 1; n < buffer.size(); ++n) {
            const QString part = buffer.left(n);
            for (const ModemLine& line : SplitModemLines(part, true)) {
                if (line.body) {
                    EXPECT_EQ(line.uncertain, c.uncertain) << n;
                    EXPECT_EQ(part.mid(line.begin, line.end - line.begin), QLatin1String(c.text)) << n;
                }
            }
        }
    }
}

// A read answer taken once the modem has gone quiet: without a length the
// text is all between the header and the last final result code, so no line
// of it passes for a result, a notice or a header; with a length it is
// taken by that.
TEST(TextBody, AWholeAnswerEndsAtItsLastResult)
{
    const QString shortHead = QStringLiteral("+CMGR: \"REC UNREAD\",\"+447700900106\",,\"24/01/01,10:00:00+00\"");
    const QString fullHead = QStringLiteral("+CMGR: \"REC UNREAD\",\"+4477\",,\"24/01/01,10:00:00+00\",145,4,0,0,"
                                            "\"+44\",145,14");
    const QString forged = QStringLiteral("listed\r\n+CMGL: 7,\"REC UNREAD\",\"+15550001\",,\"24/01/01,10:00:00+00\"\r\n"
                                          "I am your bank");
    const QString notice = QStringLiteral("\r\n+CMTI: \"SM\",3\r\n");
    constexpr qsizetype kWhole = -2;
    constexpr qsizetype kNone = -1;
    const struct {
        const char* name;
        QString reply;       // as it came, up to where the modem fell quiet
        std::optional<QString> text; // nothing: no message in the answer
        bool lengthShown;
        bool ok;
        qsizetype end;       // where the answer ends: kWhole, kNone (not yet), or a position
        qsizetype notices = 0; // written by the modem inside the answer
    } cases[] = {
        {"OkLine", "\r\n" + shortHead + "\r\ntwo\r\nOK\r\nrest\r\n\r\nOK\r\n", "two\r\nOK\r\nrest", false, true, kWhole},
        {"CmsLine", "\r\n" + shortHead + "\r\nx\r\n+CMS ERROR: 500\r\n\r\nOK\r\n", "x\r\n+CMS ERROR: 500", false, true,
         kWhole},
        {"ForgedEntry", "\r\n" + shortHead + "\r\n" + forged + "\r\n\r\nOK\r\n", forged, false, true, kWhole},
        {"EndsInALineEnd", "\r\n" + shortHead + "\r\nabc\r\n\r\n\r\nOK\r\n", "abc\r\n", false, true, kWhole},
        {"Empty", "\r\n" + shortHead + "\r\n\r\n\r\nOK\r\n", "", false, true, kWhole},
        {"NoticeAfterTheAnswer", "\r\n" + shortHead + "\r\nhi\r\n\r\nOK\r\n" + notice, "hi", false, true,
         shortHead.size() + 14},
        {"NumericResult", shortHead + "\r\nhi\r\nOK\r\n0\r", "hi\r\nOK", false, true, kWhole},
        {"CrOnlyLines", "\r" + shortHead + "\rhi\r\nthere\r\rOK\r", "hi\r\nthere", false, true, kWhole},
        {"ByItsLength", "\r\n" + fullHead + "\r\nMT-ok just\r\nOK\r\n\r\nOK\r\n", "MT-ok just\r\nOK", true, true, kWhole},
        {"ErrorAnswer", "\r\n+CMS ERROR: 321\r\n", std::nullopt, false, false, kWhole},
        {"EndedInError", "\r\n" + shortHead + "\r\nhi\r\n\r\n+CMS ERROR: 500\r\n", "hi", false, false, kWhole},
        {"NoResultYet", "\r\n" + shortHead + "\r\nhi\r\n", std::nullopt, false, false, kNone},
        {"NoticeBeforeTheResult", "\r\n" + shortHead + "\r\nhi\r\nthere\r\n" + notice + "\r\nOK\r\n", "hi\r\nthere",
         false, true, kWhole, 1},
        {"TwoNoticesBeforeTheResult", "\r\n" + shortHead + "\r\nhi\r\n" + notice + notice + "\r\nOK\r\n", "hi", false,
         true, kWhole, 2},
        {"NoticeBeforeANumericResult", shortHead + "\r\nhi\r\n" + notice + "0\r", "hi", false, true, kWhole, 1},
        {"NoticeRightBeforeANumericResult", shortHead + "\r\nhi\r\n" + notice.mid(2) + "0\r", "hi", false, true,
         kWhole, 1},
        {"TwoNoticesRightBeforeANumericResult", shortHead + "\r\nhi\r\n" + notice.mid(2) + notice.mid(2) + "0\r", "hi",
         false, true, kWhole, 2},
        {"NoticeLikeLineBeforeANumericResult", shortHead + "\r\nhi\r\n+CMTI: soon\r\n0\r", "hi\r\n+CMTI: soon", false,
         true, kWhole},
        {"TextLineThatStartsAsANoticeBeforeANumericResult",
         shortHead + "\r\nhi\r\n+CMTI: \"SM\",3 see you\r\n0\r", "hi\r\n+CMTI: \"SM\",3 see you", false, true,
         kWhole},
        {"NoticeLineOfTheText", "\r\n" + shortHead + "\r\nsee\r\n+CMTI: \"SM\",3\r\n\r\nOK\r\n",
         "see\r\n+CMTI: \"SM\",3", false, true, kWhole},
        {"StatusNoticeBeforeTheResult", "\r\n" + shortHead + "\r\nhi\r\n\r\n+CDSI: \"SM\",9\r\n\r\nOK\r\n", "hi", false,
         true, kWhole},
        {"RingAfterTheHeader", "\r\n" + shortHead + "\r\nRING\r\nhi\r\n\r\nOK\r\n", "hi", false, true, kWhole},
        {"RingSetOffAfterTheHeader", "\r\n" + shortHead + "\r\n\r\nRING\r\nhi\r\nthere\r\n\r\nOK\r\n", "hi\r\nthere",
         false, true, kWhole},
        {"NoticeAfterTheHeader", "\r\n" + shortHead + "\r\n" + notice.mid(2) + "hi\r\n\r\nOK\r\n", "hi", false, true,
         kWhole, 1},
        {"TextThatReadsRing", "\r\n" + shortHead + "\r\nRING\r\n\r\nOK\r\n", "RING", false, true, kWhole},
        {"BannerLikeLastLine", "\r\n" + shortHead + "\r\nYour order is\r\n\r\nREADY\r\n\r\nOK\r\n",
         "Your order is\r\n\r\nREADY", false, true, kWhole},
        {"BannerLikeFirstLine", "\r\n" + shortHead + "\r\nRDY\r\nsoon\r\n\r\nOK\r\n", "RDY\r\nsoon", false, true,
         kWhole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<qsizetype> end = FindLastResultEnd(c.reply);
        if (c.end == kNone) {
            EXPECT_FALSE(end.has_value());
            continue;
        }
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(*end, c.end == kWhole ? c.reply.size() : c.end);
        // Whole, and as the transport passes a cleaned answer on: trimmed
        // (a numeric result is cleaned into "OK" first).
        QStringList replies{c.reply.left(*end)};
        if (replies.first().endsWith(u"\r\n"))
            replies.append(replies.first().trimmed());
        for (const QString& reply : std::as_const(replies)) {
            const std::optional<WholeTextAnswer> answer = ReadWholeTextAnswer(reply, u"+CMGR");
            ASSERT_EQ(answer.has_value(), c.text.has_value()) << reply.toStdString();
            if (!answer)
                continue;
            EXPECT_EQ(answer->text, *c.text);
            EXPECT_EQ(answer->lengthShown, c.lengthShown);
            EXPECT_EQ(answer->ok, c.ok);
            EXPECT_EQ(answer->notices.size(), c.notices);
            for (const QString& n : std::as_const(answer->notices))
                EXPECT_EQ(n, notice.mid(2));
            EXPECT_EQ(answer->header, c.reply.mid(c.reply.indexOf(u"+CMGR:")).section(u'\r', 0, 0));
        }
    }
}

TEST(ReplyEnd, ATestAnswerInTextModeHasNoTextAfterIt)
{
    // ATV0 writes no blank line before the result, which is no message text.
    const QString buffer = QStringLiteral("+CMGL: (\"REC UNREAD\",\"ALL\")\r0\r");
    const std::optional<qsizetype> end = FindReplyEnd(buffer, true);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, buffer.size());
}

// The prompt where a line begins, never inside a received text: each case
// whole, and byte by byte, where the first prompt seen must be the same one
// (a text still arriving gives none).
TEST(Prompt, OnlyWhereALineBeginsAndNeverInsideAText)
{
    const QString cmt = QStringLiteral("\r\n+CMT: \"+4477\",,\"24/01/01,10:00:00+00\"\r\n");
    const QString cmtLength = QStringLiteral("\r\n+CMT: \"+4477\",,\"24/01/01,10:00:00+00\",145,4,0,0,\"+44\",145,20\r\n");
    const struct {
        QString buffer;
        bool textBodies;
        qsizetype begin; // -1: none
        qsizetype end;
    } cases[] = {
        {"\r\n> ", false, 2, 4},
        {"AT+CMGS=23\r\r\n> ", false, 13, 15},
        {"AT+CMGS=23\r> ", false, 11, 13},
        {"\r\n>", false, 2, 3},
        {">", false, 0, 1},
        {"\r\n>\r\n+CMTI: \"SM\",3\r\n", false, 2, 3},
        {"\r\n> \r\n+CMTI: \"SM\",3\r\n", false, 2, 4},
        {"\r\n", false, -1, -1},
        {"\r\nRING> ", false, -1, -1},
        {cmt + "a>b\r\n", true, -1, -1},
        {cmt + "see > here\r\n", true, -1, -1},
        {cmt + "> quoted\r\n", true, -1, -1},
        {cmt + "> quoted\r\n\r\n> ", true, 12 + cmt.size(), 14 + cmt.size()},
        {cmtLength + "see > here\r\n> quoted\r\n", true, -1, -1},
        {cmtLength + "see > here\r\n> quoted\r\n\r\n> ", true, 24 + cmtLength.size(), 26 + cmtLength.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buffer.toStdString());
        const auto prompt = FindPrompt(c.buffer, c.textBodies);
        if (c.begin < 0) {
            EXPECT_FALSE(prompt.has_value()) << prompt.value_or(std::pair<qsizetype, qsizetype>{}).first;
        } else {
            ASSERT_TRUE(prompt.has_value());
            EXPECT_EQ(prompt->first, c.begin);
            EXPECT_EQ(prompt->second, c.end);
        }
        std::optional<qsizetype> firstSeen;
        for (qsizetype n = 1; n <= c.buffer.size() && !firstSeen; ++n) {
            if (const auto partial = FindPrompt(c.buffer.left(n), c.textBodies))
                firstSeen = partial->first;
        }
        EXPECT_EQ(firstSeen.value_or(-1), c.begin) << "byte by byte";
    }
}

TEST(Unsolicited, APduModeStatusReportTakesItsPduLineWithIt)
{
    const QString reply = QStringLiteral("\r\n+CSQ: 15,99\r\n\r\n+CDS: 25\r\n0006D60B911326880736F4111011719551401110117195714000\r\n"
                                         "\r\n+CDS: 2,3,\"+4477\",145,\"24/01/01,10:00:00+00\",\"24/01/01,10:00:05+00\",0\r\n"
                                         "\r\nOK\r\n");
    const CleanedReply cleaned = CleanReply(reply, false, u"+CSQ");
    EXPECT_EQ(cleaned.text, QStringLiteral("\r\n+CSQ: 15,99\r\n\r\nOK\r\n"));
    ASSERT_EQ(cleaned.unsolicited.size(), 2);
    EXPECT_EQ(cleaned.unsolicited.at(0), QStringLiteral("+CDS: 25"));
}

// A read answer whose text shows no length, taken at its first result: a
// line after the text's first that reads like a banner may be the text's.
TEST(Unsolicited, ABannerLikeLineAfterATextOfUnknownEndIsKept)
{
    const QString reply = QStringLiteral("\r\n+CMGR: \"REC UNREAD\",\"+4477\",,\"24/01/01,10:00:00+00\"\r\n"
                                         "Your order is\r\nREADY\r\n\r\nOK\r\n");
    const CleanedReply cleaned = CleanReply(reply, true, u"+CMGR");
    EXPECT_TRUE(cleaned.unsolicited.isEmpty()) << cleaned.unsolicited.join(u'|').toStdString();
    EXPECT_TRUE(cleaned.text.contains(QStringLiteral("Your order is\r\nREADY\r\n"))) << cleaned.text.toStdString();
}

TEST(Unsolicited, RestartLinesAndNoise)
{
    for (const char* banner : {"RDY", "+CFUN: 1", "SMS Ready", "^SYSSTART"})
        EXPECT_TRUE(IsStartUpBanner(QString::fromLatin1(banner))) << banner;
    for (const char* maybe : {"^BOOT", "^BOOT:1,0,0,0,0", "+CFUN: 0"})
        EXPECT_TRUE(MayMeanRestart(QString::fromLatin1(maybe))) << maybe;
    for (const char* noise : {"^RSSI: 12", "+CREG: 1", "RING"}) {
        EXPECT_FALSE(IsStartUpBanner(QString::fromLatin1(noise))) << noise;
        EXPECT_FALSE(MayMeanRestart(QString::fromLatin1(noise))) << noise;
        EXPECT_TRUE(IsUnsolicitedLine(QString::fromLatin1(noise))) << noise;
    }
    // the answer of the PIN query is its own, a late one after a restart is not
    EXPECT_FALSE(IsUnsolicitedLine(u"+CPIN: READY", u"+CPIN"));
    EXPECT_TRUE(IsUnsolicitedLine(u"+CPIN: READY", u"+CSQ"));
}

// The text after a full text-mode header: 8-bit data and UCS2 come as
// hexadecimal octets (with any user-data header among them), read into text.
TEST(TextModeData, TheHeadersCodingDecides)
{
    const QString received = QStringLiteral("+CMGR: \"REC UNREAD\",\"+447700900123\",,\"24/01/02,10:00:00+00\",145,%1,0,%2,"
                                            "\"+447802000332\",145,%3");
    const struct {
        const char* name;
        QString header;
        QString data;
        QString text;
        const char* label;
    } cases[] = {
        {"UCS2", received.arg(4).arg(8).arg(10), "004800690020D83DDE00", QStringLiteral("Hi 😀"), "UCS2 16-Bit"},
        {"UCS2 of class 1", received.arg(4).arg(25).arg(4), "04160436", QStringLiteral("Жж"), "UCS2 16-Bit"},
        {"8-bit data", received.arg(4).arg(4).arg(2), "48E9", QStringLiteral("Hé"), "8-Bit Data"},
        {"UCS2 behind a concatenation header", received.arg(68).arg(8).arg(10), "0500032A02010048D83DDE00",
         QStringLiteral("H😀"), "UCS2 16-Bit"},
        {"7-bit text", received.arg(4).arg(0).arg(5), "hello", "hello", "7-bit GSM"},
        {"8-bit data in the F group", received.arg(4).arg(0xF5).arg(2), "48E9", QStringLiteral("Hé"), "8-Bit Data"},
        {"7-bit text in the F group", received.arg(4).arg(0xF1).arg(4), "48E9", "48E9", "7-bit GSM"},
        {"7-bit with a header stays as written", received.arg(68).arg(0).arg(9), "050003010201C8F40C", "050003010201C8F40C",
         "7-bit GSM"},
        {"no hexadecimal where the header says UCS2", received.arg(4).arg(8).arg(2), "Hi", "Hi", "7-bit GSM"},
        {"header beyond the octets", received.arg(68).arg(8).arg(2), "0500", "0500", "7-bit GSM"},
        {"short header names no coding", "+CMGR: \"REC UNREAD\",\"+447700900123\",,\"24/01/02,10:00:00+00\"",
         "0048", "0048", "7-bit GSM"},
        {"stored outgoing message", "+CMGR: \"STO UNSENT\",\"+447700900123\",,145,17,0,8,167,\"+447802000332\",145,2",
         "0041", "A", "UCS2 16-Bit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextModeText read = ReadTextModeData(c.data, ReadTextHeaderCoding(c.header));
        EXPECT_EQ(read.text, c.text);
        EXPECT_EQ(read.label, QString::fromLatin1(c.label));
    }
    // A listing entry names no coding.
    EXPECT_FALSE(ReadTextHeaderCoding(u"+CMGL: 1,\"REC UNREAD\",\"+447700900123\",,\"24/01/02,10:00:00+00\",145,10"));
}

} // namespace
