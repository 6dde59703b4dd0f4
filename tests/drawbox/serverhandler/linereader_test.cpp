/*
 * Feeds byte strings to a LineReader in pieces and checks the lines that come out, with their text
 * and overlong flag. ReadAll appends a piece, then calls Next until it returns false, so one table
 * case can run whole, byte by byte and in sevens against the same expected list. The other tests
 * check how many bytes stay held during one huge line, and a limit that changes between calls.
 */
#include "drawbox/serverhandler/linereader.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessel {
namespace {

struct ReadLine {
    QByteArray text;
    bool overlong;
    bool operator==(const ReadLine&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ReadLine& line)
{
    return os << '"' << line.text.left(40).toStdString() << (line.text.size() > 40 ? "...\"" : "\"")
              << " (" << line.text.size() << (line.overlong ? " bytes, overlong)" : " bytes)");
}

// Feeds the input in pieces of the given size and collects every line.
std::vector<ReadLine> ReadAll(const QByteArray& input, qsizetype piece, qsizetype limit, qsizetype* pending = nullptr)
{
    LineReader reader;
    std::vector<ReadLine> lines;
    // The last piece is cut to what is left: 16 bytes in sevens go in as 7, 7 and 2.
    for (qsizetype at = 0; at < input.size(); at += piece) {
        reader.Append(QByteArrayView(input).sliced(at, qMin(piece, input.size() - at)));
        LineReader::Line line;
        while (reader.Next(line, limit))
            lines.push_back({line.text, line.overlong});
        // Measured after the lines are taken out, so it is the most that stayed held between
        // pieces. The caller sets the start value.
        if (pending)
            *pending = qMax(*pending, reader.Pending());
    }
    return lines;
}

struct Case {
    const char* name;
    QByteArray input;
    qsizetype limit;
    std::vector<ReadLine> expected;
};

TEST(LineReader, SplitsAtEveryCrLfWholeAndByteByByte)
{
    const QByteArray longLine(30, 'x');
    // The limit counts the text without CR LF: 30 bytes pass at 30, while 31 give the first 30 and
    // overlong.
    const std::vector<Case> cases = {
        {"pipelined commands", "HELO a\r\nMAIL FROM:<b@c>\r\nNOOP\r\n", 100,
         {{"HELO a", false}, {"MAIL FROM:<b@c>", false}, {"NOOP", false}}},
        {"empty lines", "\r\n\r\nx\r\n", 100, {{"", false}, {"", false}, {"x", false}}},
        {"lone CR and LF stay in the line", "a\rb\nc\r\n", 100, {{"a\rb\nc", false}}},
        {"CR CR LF", "a\r\r\n", 100, {{"a\r", false}}},
        {"unfinished last line is held", "a\r\nb", 100, {{"a", false}}},
        {"line at the limit", longLine + "\r\n", 30, {{longLine, false}}},
        {"line one past the limit", longLine + "y\r\n", 30, {{longLine, true}}},
        {"overlong line, then a normal one", QByteArray(500, 'z') + "\r\nNOOP\r\n", 30,
         {{QByteArray(30, 'z'), true}, {"NOOP", false}}},
        {"overlong line ending in CR before LF", QByteArray(100, 'z') + "\r" + "\nQUIT\r\n", 10,
         {{QByteArray(10, 'z'), true}, {"QUIT", false}}},
        {"NUL and high bytes pass", QByteArray("\0\xff\x80", 3) + "\r\n", 100, {{QByteArray("\0\xff\x80", 3), false}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAll(c.input, c.input.size(), c.limit), c.expected) << c.name << " (whole)";
        EXPECT_EQ(ReadAll(c.input, 1, c.limit), c.expected) << c.name << " (byte by byte)";
        EXPECT_EQ(ReadAll(c.input, 7, c.limit), c.expected) << c.name << " (pieces of 7)";
    }
}

TEST(LineReader, MemoryStaysBoundedOnAnEndlessLine)
{
    const QByteArray megabyte(1 << 20, 'A');
    qsizetype pending = 0;
    const auto lines = ReadAll(megabyte + "\r\n", 4096, 512, &pending);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].overlong);
    EXPECT_EQ(lines[0].text.size(), 512);
    // Room for the limit, one piece and a CR LF: 4610 bytes, however long the line grows.
    EXPECT_LE(pending, 512 + 4096 + 2);
}

TEST(LineReader, LimitMayChangeBetweenLines)
{
    LineReader reader;
    reader.Append("DATA\r\n" + QByteArray(50, 'd') + "\r\n");
    LineReader::Line line;
    // Both lines are already held here, so the limit of 10 must not cut the 50 bytes behind DATA.
    ASSERT_TRUE(reader.Next(line, 10));
    EXPECT_EQ(line.text, "DATA");
    ASSERT_TRUE(reader.Next(line, 100));
    EXPECT_FALSE(line.overlong);
    EXPECT_EQ(line.text.size(), 50);
    EXPECT_FALSE(reader.Next(line, 100));
}

} // namespace
} // namespace tessel
