// The control link's lines as text: framing of what clients send, and the
// meaning of each line. Every framing case is fed whole and byte by byte.
#include "router/controlprotocol.h"

#include "common/text/qstringprint.h"

#include <gtest/gtest.h>

using namespace tessel::router;

namespace {

// One framer is fed the chunks in order: lines holds everything the Feed calls returned, joined in
// sequence, and pile the text still waiting for its line end afterwards.
struct FramingCase {
    const char* name;
    QList<QByteArray> chunks;
    QStringList lines;
    QString pile;
};

// Joins the results of the Feed calls, so a case can state its lines without regard to which call
// completed them. Both modes must give the same list.
QStringList FeedAll(LineFramer& framer, const QList<QByteArray>& chunks, bool byteByByte)
{
    QStringList lines;
    for (const QByteArray& chunk : chunks) {
        if (!byteByByte) {
            lines += framer.Feed(chunk);
            continue;
        }
        // Single bytes put a boundary at each possible place: CR and LF come in separate calls,
        // and the two bytes of \xc3\xa9 do too, so decoding has to wait until the character is
        // whole.
        for (char c : chunk)
            lines += framer.Feed(QByteArray(1, c));
    }
    return lines;
}

TEST(LineFramer, SplitsLinesEndedByCRLF)
{
    const FramingCase cases[] = {
        {"one line", {"CONTROL:Ping\r\n"}, {"CONTROL:Ping"}, ""},
        {"ping and half a command, then the rest",
         {"CONTROL:Ping\r\nCONTROL:Que", "ryDB\r\n"},
         {"CONTROL:Ping", "CONTROL:QueryDB"},
         ""},
        {"two lines in one write", {"CONTROL:Ping\r\nCONTROL:QueryDB\r\n"}, {"CONTROL:Ping", "CONTROL:QueryDB"}, ""},
        {"no line end waits", {"CONTROL:Pi"}, {}, "CONTROL:Pi"},
        {"empty line", {"\r\n"}, {""}, ""},
        // As the windows write it; fed byte by byte a character is split.
        {"text beyond ASCII in UTF-8", {"CONTROL:LOG:x|5|Console:|caf\xc3\xa9 \xe2\x82\xac\r\n"},
         {"CONTROL:LOG:x|5|Console:|caf\u00e9 \u20ac"}, ""},
    };
    for (const FramingCase& c : cases) {
        for (bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byteByByte ? " (byte by byte)" : " (whole)"));
            // A new framer for each run, since text left in the pile, such as "CONTROL:Pi", would
            // be put before the next run's first line.
            LineFramer framer;
            const QStringList lines = FeedAll(framer, c.chunks, byteByByte);
            EXPECT_EQ(lines, c.lines);
            EXPECT_EQ(framer.Pile(), c.pile);
        }
    }
}

// Only CRLF completes a line. The first Feed returns the second command alone and keeps
// "CONTROL:Ping" without its LF; the ":x" fed next is appended to that, giving "CONTROL:Ping:x".
TEST(LineFramer, ALineEndedByABareLFWaitsForTheNextData)
{
    LineFramer framer;
    // Not handled; kept for the next data, not put before the rest of this data.
    EXPECT_EQ(framer.Feed("CONTROL:Ping\nCONTROL:QueryDB\r\n"), QStringList{QStringLiteral("CONTROL:QueryDB")});
    EXPECT_EQ(framer.Pile(), QStringLiteral("CONTROL:Ping"));
    EXPECT_EQ(framer.Feed(":x\r\n"), QStringList{QStringLiteral("CONTROL:Ping:x")});
}

// The bound is inclusive: exactly MaxPile characters are kept, and one more empties the whole
// pile, the new character included. The framer does not skip ahead to a line end after that, so
// the next data starts a fresh line.
TEST(LineFramer, DropsAnUnfinishedLineLongerThanTheBound)
{
    LineFramer framer;
    EXPECT_TRUE(framer.Feed(QByteArray(LineFramer::MaxPile, 'x')).isEmpty());
    EXPECT_EQ(framer.Pile().size(), LineFramer::MaxPile);
    EXPECT_TRUE(framer.Feed("y").isEmpty());
    EXPECT_TRUE(framer.Pile().isEmpty());
    EXPECT_EQ(framer.Feed("CONTROL:Ping\r\n"), QStringList{QStringLiteral("CONTROL:Ping")});
}

// Text after a further colon does not change a command, as in "shutdown:now please". Service
// numbers 1 to 3 are taken from the end of the word; QueryService4 yields Ignored with service 0.
TEST(ParseCommand, KnownWordsInAnyCase)
{
    struct Case {
        const char* line;
        CommandKind kind;
        int service;
    } cases[] = {
        {"CONTROL:SHUTDOWN", CommandKind::Shutdown, 0},
        {"control:shutdown:now please", CommandKind::Shutdown, 0},
        {"CONTROL:Restart", CommandKind::Restart, 0},
        {"CONTROL:QueryServices", CommandKind::QueryServices, 0},
        {"control:querydb", CommandKind::QueryDB, 0},
        {"CONTROL:StartService2", CommandKind::StartService, 2},
        {"CONTROL:StopService3", CommandKind::StopService, 3},
        {"CONTROL:QueryService1", CommandKind::QueryService, 1},
        {"CONTROL:Ping", CommandKind::Ping, 0},
        {"CONTROL:QueryService4", CommandKind::Ignored, 0},
        {"RESPONSE:Service1Status:1", CommandKind::Ignored, 0},
        {"CONTROL:Dance", CommandKind::Ignored, 0},
        {"CONTROL:LOG:2026-01-01|5", CommandKind::Ignored, 0}, // fewer than four fields
    };
    for (const Case& c : cases) {
        QString error;
        const auto command = ParseCommand(QString::fromLatin1(c.line), &error);
        // An ignored line still yields a command, of kind Ignored; an empty result is kept for
        // malformed lines.
        ASSERT_TRUE(command.has_value()) << c.line << ": " << error.toStdString();
        EXPECT_EQ(command->kind, c.kind) << c.line;
        EXPECT_EQ(command->service, c.service) << c.line;
    }
}

// Fields are split at the bars, so the colons in the time and in the source stay, and a fifth
// field is dropped without becoming part of the message.
TEST(ParseCommand, LogLineTakesFourFields)
{
    QString error;
    const auto c = ParseCommand(QStringLiteral("CONTROL:LOG:2026-12-14 10:00:00|4|Console:|Disk low|extra"), &error);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->kind, CommandKind::Log);
    EXPECT_EQ(c->dateTime, QStringLiteral("2026-12-14 10:00:00"));
    EXPECT_EQ(c->level, 4);
    EXPECT_EQ(c->source, QStringLiteral("Console:"));
    EXPECT_EQ(c->message, QStringLiteral("Disk low"));
}

// A level that is no number is refused, and so is LOG without the colon after it, whereas a LOG
// line with too few fields is merely ignored.
TEST(ParseCommand, RefusesMalformedLines)
{
    for (const char* line : {"", "Ping", "CONTROL:LOG:2026|high|Console:|text", "CONTROL:LOG|1|a|b"}) {
        // Declared anew for each line, so that an earlier line's error text cannot satisfy the
        // check below.
        QString error;
        EXPECT_FALSE(ParseCommand(QString::fromLatin1(line), &error).has_value()) << line;
        EXPECT_FALSE(error.isEmpty()) << line;
    }
}

TEST(ControlLines, StatusReplyAndStrip)
{
    EXPECT_EQ(ServiceStatusReply(2, true), QStringLiteral("RESPONSE:Service2Status:1"));
    EXPECT_EQ(ServiceStatusReply(3, false), QStringLiteral("RESPONSE:Service3Status:0"));
    // Lone CR and LF go as well as the pair, and no space takes their place.
    EXPECT_EQ(StripCRLF(QStringLiteral("a\r\nb\nc\rd")), QStringLiteral("abcd"));
}

} // namespace
