/*
 * Checks the text form of the transcript from single bytes up to a whole file. Escaping turns
 * control bytes into visible sequences so that one entry stays on one line, and unescaping must
 * give the same bytes back. A line is a tag, a blank, the escaped bytes and a newline; the file
 * reader is tested on lines made by the same formatter.
 */
#include "modemsim/transcript.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tessel::modemsim;

namespace {

TEST(EscapeBytes, KeepsOneLinePerUnit)
{
    struct Case {
        QByteArray bytes;
        QByteArray text;
    };
    // The last case gives its size of 2, because a literal that begins with a zero byte would
    // otherwise be taken as empty.
    const Case cases[] = {
        {"AT+CPIN?", "AT+CPIN?"},
        {"\r\nOK\r\n", "\\r\\nOK\\r\\n"},
        {"0011\x1a", "0011\\x1A"},
        {"\x1b", "\\x1B"},
        {"a\\b", "a\\\\b"},
        {"tab\there", "tab\\there"},
        {"\"quoted\"", "\"quoted\""},
        {QByteArray("\x00\xff", 2), "\\x00\\xFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapeBytes(c.bytes), c.text);
        EXPECT_EQ(unescapeBytes(c.text), c.bytes) << c.text.constData();
        EXPECT_FALSE(escapeBytes(c.bytes).contains('\n'));
    }
}

TEST(UnescapeBytes, RefusesBrokenEscapes)
{
    // A lone backslash, an unknown letter and a \x without two hexadecimal digits must each give
    // no value, not a partial result.
    for (const char* text : {"\\", "abc\\", "\\q", "\\x", "\\x1", "\\xG0"})
        EXPECT_FALSE(unescapeBytes(text).has_value()) << text;
}

TEST(TranscriptLine, RoundTripsTagAndBytes)
{
    const QByteArray line = formatTranscriptLine("RX-BODY", "0011\x1a\r\n");
    EXPECT_EQ(line, "RX-BODY 0011\\x1A\\r\\n\n");
    const auto parsed = parseTranscriptLine(line);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->tag, "RX-BODY");
    EXPECT_EQ(parsed->bytes, "0011\x1a\r\n");
    // The blank after the tag is what makes a line valid: "TX " has empty bytes, while "nospace"
    // is refused.
    const auto empty = parseTranscriptLine("TX ");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->tag, "TX");
    EXPECT_TRUE(empty->bytes.isEmpty());
    EXPECT_FALSE(parseTranscriptLine("nospace").has_value());
    EXPECT_FALSE(parseTranscriptLine(" leading").has_value());
}

TEST(TranscriptFile, LeavesOutALineStillBeingWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("transcript");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(formatTranscriptLine("RX", "AT"));
    file.write(formatTranscriptLine("TX", "\r\nOK\r\n"));
    // Has no closing newline, so the reader must treat it as unfinished although its tag and bytes
    // would parse.
    file.write("RX AT+CS");
    file.close();
    const QList<TranscriptLine> lines = readTranscriptFile(path);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0).bytes, "AT");
    EXPECT_EQ(lines.at(1).tag, "TX");
    EXPECT_EQ(lines.at(1).bytes, "\r\nOK\r\n");
    // A missing file reads as an empty list, which lets callers poll before the writer has created
    // it.
    EXPECT_TRUE(readTranscriptFile(dir.filePath("missing")).isEmpty());
}

} // namespace
