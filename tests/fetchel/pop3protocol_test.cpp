/*
 * Checks the two halves of reading a POP3 reply, without a socket. Pop3ReplyGatherer is fed raw
 * text in chunks and gives back whole replies, and its limits are checked separately on the text
 * it holds. ParseMessage takes a whole RETR reply, status line included, and splits it into header
 * values, addresses and a decoded body. The tests build their own gatherer and input, so they
 * share no state and can run in any order.
 */
#include "fetchel/pop3message.h"
#include "fetchel/pop3reply.h"
#include "platform/com/comerror.h"

#include "common/text/qstringprint.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tessel::fetchel {
namespace {

QString L(const char* text)
{
    return QString::fromLatin1(text);
}

struct GatherCase {
    const char* input;
    // Passed to take(): true asks for a reply that runs to a line holding a single dot, though an
    // -ERR reply still ends with its first line.
    bool multiLine;
    std::vector<const char*> replies; // taken after each chunk, in order
};

// Fed whole and one character at a time (taking after every character): a
// reply is handed over once, whole, wherever the chunks break.
TEST(Pop3ReplyGatherer, HandsOverWholeRepliesOnly)
{
    // The cases without expected replies stay unfinished: one lacks CR LF, one has a status line
    // but no closing dot line, and in "line.\r\n" the dot is not alone on its line. In the last
    // case the trailing "+OK\r\n..\r\n" holds a stuffed dot, not the end, so three replies come
    // out and the rest stays.
    const GatherCase cases[] = {
        {"+OK Dovecot ready.\r\n", false, {"+OK Dovecot ready.\r\n"}},
        {"+OK 2 320", false, {}},
        {"-ERR no such message\r\n", true, {"-ERR no such message\r\n"}},
        {"+OK 12 octets\r\n", true, {}},
        {"+OK\r\n.\r\n", true, {"+OK\r\n.\r\n"}},
        {"+OK\r\nSubject: a\r\n\r\n..\r\n..x\r\n.\r\n", true, {"+OK\r\nSubject: a\r\n\r\n..\r\n..x\r\n.\r\n"}},
        {"+OK\r\nline.\r\n", true, {}},
        // Replies to commands sent ahead come together: each is handed over
        // alone, and what follows stays for the next.
        {"+OK 1\r\n+OK 2\r\n-ERR 3\r\n+OK", false, {"+OK 1\r\n", "+OK 2\r\n", "-ERR 3\r\n"}},
        {"+OK\r\na\r\n.\r\n-ERR gone\r\n+OK\r\n.\r\n+OK\r\n..\r\n",
         true,
         {"+OK\r\na\r\n.\r\n", "-ERR gone\r\n", "+OK\r\n.\r\n"}},
    };
    for (const GatherCase& c : cases) {
        const QString input = L(c.input);
        for (const bool byteAtATime : {false, true}) {
            Pop3ReplyGatherer gatherer;
            std::vector<QString> got;
            const auto take = [&] {
                // One feed can complete several replies, so this takes until nothing whole is
                // left: "+OK 1\r\n+OK 2\r\n-ERR 3\r\n+OK" fed whole gives three here and leaves
                // "+OK".
                while (std::optional<QString> reply = gatherer.take(c.multiLine))
                    got.push_back(*reply);
            };
            if (byteAtATime) {
                for (const QChar ch : input) {
                    gatherer.feed(QString(ch));
                    take();
                }
            } else {
                gatherer.feed(input);
                take();
            }
            // The sizes must agree before the loop, which indexes c.replies by the positions of
            // got.
            ASSERT_EQ(got.size(), c.replies.size()) << c.input << (byteAtATime ? " (byte at a time)" : "");
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_EQ(got[i], L(c.replies[i])) << c.input;
        }
    }
}

TEST(Pop3ReplyGatherer, LongMessageIsNeverCut)
{
    QString message = L("+OK\r\n");
    for (int i = 0; i < 2000; ++i)
        message += QStringLiteral("line %1 of a long message\r\n").arg(i);
    message += L(".\r\n");
    Pop3ReplyGatherer gatherer;
    // The text is 56898 characters long, so this makes 57 feeds and the last one brings 898; mid()
    // stops at the end of the string.
    for (qsizetype at = 0; at < message.size(); at += 1000)
        gatherer.feed(message.mid(at, 1000));
    const std::optional<QString> reply = gatherer.take(true);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->size(), message.size());
    // Nothing may stay behind, or the next reply would begin with leftovers.
    EXPECT_EQ(gatherer.pendingSize(), 0);
}

TEST(Pop3Message, SplitAddress)
{
    struct Case {
        const char* value;
        const char* name;
        const char* address;
    };
    const Case cases[] = {
        {"\"Bob Smith\" <bob@x.test>", "Bob Smith", "bob@x.test"},
        {"bob@x.test", "", "bob@x.test"},
        {"Bob <bob@x.test>", "", "bob@x.test"},
        {"<bob@x.test>", "", "bob@x.test"},
        {"\"Bob\"", "", "\"Bob\""},
        {"", "", ""},
        {"<", "", "<"},
        {"a <b@x", "", "b@x"},
    };
    for (const Case& c : cases) {
        // Starts filled, so that a case without a name shows SplitAddress clearing it rather than
        // leaving the old value.
        QString name = L("stale");
        QString address;
        SplitAddress(L(c.value), name, address);
        EXPECT_EQ(name, L(c.name)) << c.value;
        EXPECT_EQ(address, L(c.address)) << c.value;
    }
}

TEST(Pop3Message, PlainMessageFromARetrReply)
{
    const QString raw = L("+OK 200 octets\r\n"
                          "Date: Sun, 5 Aug 2007 14:05:09 +1200\r\n"
                          "From: \"Carrier\" <6421555@carrier.test>\r\n"
                          "To: 77@gw.test\r\n"
                          "Subject: Re:  your text\r\n"
                          "Message-ID: <abc@carrier.test>\r\n"
                          "Content-Type: text/plain; charset=\"Windows-1252\"\r\n"
                          "\r\n"
                          "first line\r\n"
                          "..stuffed\r\n"
                          "..\r\n"
                          "last\r\n"
                          ".");
    const FetchedMessage m = ParseMessage(raw);
    EXPECT_EQ(m.MsgDate, L("Sun, 5 Aug 2007 14:05:09 +1200"));
    EXPECT_EQ(m.MsgID, L("abc@carrier.test"));
    EXPECT_EQ(m.ContentType, L("text/plain; charset=\"Windows-1252\""));
    EXPECT_EQ(m.FromName, L("Carrier"));
    EXPECT_EQ(m.FromAddress, L("6421555@carrier.test"));
    EXPECT_EQ(m.ToAddress, L("77@gw.test"));
    EXPECT_EQ(m.Subject, L("Re:  your text"));
    // The closing dot is gone together with the CR LF before it. Unstuffing takes one dot off a
    // line: "..stuffed" becomes ".stuffed" and ".." becomes ".".
    EXPECT_EQ(m.Body, L("first line\r\n.stuffed\r\n.\r\nlast"));
}

TEST(Pop3Message, DotsComeOffBeforeDecodingSoDecodedDotsStay)
{
    // "=2E" is a dot only after decoding: it is text, not stuffing.
    const QString qp = L("+OK\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                         "=2Ehead\r\n..tail\r\n.");
    EXPECT_EQ(ParseMessage(qp).Body, L(".head\r\n.tail"));

    // base64 of ".one\r\n..two"
    const QString b64 = L("+OK\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                          "Lm9uZQ0KLi50d28=\r\n.");
    EXPECT_EQ(ParseMessage(b64).Body, L(".one\r\n..two"));
}

TEST(Pop3Message, MissingDateIsNowAsAMailDate)
{
    const FetchedMessage m = ParseMessage(L("+OK\r\nFrom: a@b\r\nSubject: s\r\n\r\nbody\r\n."));
    // The current time cannot be known beforehand, so only the shape is checked: weekday, day,
    // month, year, time and a numeric zone.
    EXPECT_TRUE(QRegularExpression(L("^[A-Z][a-z]{2}, \\d{1,2} [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}$"))
                    .match(m.MsgDate)
                    .hasMatch())
        << m.MsgDate.toStdString();
    EXPECT_EQ(m.FromName, QString());
    EXPECT_EQ(m.FromAddress, L("a@b"));
    EXPECT_EQ(m.Body, L("body"));
}

TEST(Pop3Message, MultipartGivesThePlainPartAndItsType)
{
    const QString raw = L("+OK\r\nFrom: a@b\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: multipart/alternative; boundary=\"XX\"\r\n\r\n"
                          "--XX\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nplain text\r\n"
                          "--XX\r\nContent-Type: text/html\r\n\r\n<b>html</b>\r\n--XX--\r\n.");
    const FetchedMessage m = ParseMessage(raw);
    EXPECT_EQ(m.Body, L("plain text"));
    // The type reported is that of the part whose text is in Body, not the multipart/alternative
    // of the container.
    EXPECT_EQ(m.ContentType, L("text/plain; charset=utf-8"));
}

// Random retrieved texts: a result, never a crash.
TEST(Pop3Message, RandomTextsParse)
{
    // The fixed seed gives the same 2000 texts on each run, so a failure can be repeated.
    QRandomGenerator random(77);
    const char* pieces[] = {"\r\n", ".", "..", "From: ", "To: ", "\"", "<", ">", "Content-Type: ", "multipart/mixed",
                            "boundary=", "--", "text/plain", "Content-Transfer-Encoding: ", "base64", "=", "=2E",
                            "quoted-printable", "text/html", "<b>", "\t", "Subject: ", "x", "\r\n\r\n"};
    for (int round = 0; round < 2000; ++round) {
        QString raw = QStringLiteral("+OK\r\n");
        const int count = random.bounded(40);
        for (int i = 0; i < count; ++i)
            raw += QString::fromLatin1(pieces[random.bounded(int(std::size(pieces)))]);
        raw += QStringLiteral("\r\n.");
        const FetchedMessage m = ParseMessage(raw);
        // No piece spells a Date header, so the date checked here is the one filled in when the
        // header is missing.
        EXPECT_FALSE(m.MsgDate.isEmpty());
    }
}

} // namespace
} // namespace tessel::fetchel

namespace tessel::fetchel {
namespace {

TEST(Pop3ReplyGatherer, RefusesRepliesPastTheirLimits)
{
    struct Case {
        QString input;
        bool multiLine;
        bool refused;
    };
    // Already one character past the line limit, so with "+OK " in front the line is five over.
    const QString longLine(Pop3ReplyGatherer::kMaxReplyLine + 1, QLatin1Char('x'));
    const QString bigMessage = QStringLiteral("+OK\r\n") +
                               QString(Pop3ReplyGatherer::kMaxMessage, QLatin1Char('y'));
    const Case cases[] = {
        {QStringLiteral("+OK ") + longLine, false, true},
        {QStringLiteral("+OK ") + longLine + QStringLiteral("\r\n"), false, true},
        {QStringLiteral("+OK ") + longLine.left(100) + QStringLiteral("\r\n"), false, false},
        {QStringLiteral("+OK ") + longLine, true, true},
        {bigMessage, true, true},
        {bigMessage.left(1024 * 1024), true, false},
    };
    for (const Case& c : cases) {
        Pop3ReplyGatherer g;
        // The limits apply to text still held, before any take(): an overlong status line is
        // refused whether or not its CR LF has come.
        g.feed(c.input);
        if (c.refused)
            EXPECT_THROW(g.checkLimits(c.multiLine), ComError) << c.input.size();
        else
            EXPECT_NO_THROW(g.checkLimits(c.multiLine)) << c.input.size();
    }
}

} // namespace
} // namespace tessel::fetchel
