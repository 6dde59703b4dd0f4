/*
 * Exercises SmtpReplyReader through feed, next, clear and pendingSize. Text goes in through feed
 * in pieces of varying size, next hands back one complete reply at a time until it has none, and
 * pendingSize tells how much of the received text no reply has used yet. The fixed cases compare
 * exact replies, while the random case checks that the replies and the pending text together add
 * up to the input.
 */
#include "sendrel/smtpreply.h"

#include "common/text/qstringprint.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace tessel::sendrel {
namespace {

struct ReplyCase {
    const char* input;
    std::vector<std::pair<const char*, const char*>> replies; // code, text
    // Characters still held once the complete replies are taken: "250-first\r\n250-second\r\n" has
    // no closing line, so all 11 + 12 = 23 of them stay.
    qsizetype pending;
};

// Calls next() until it has no reply left, so a pendingSize() read afterwards counts only the
// incomplete rest.
std::vector<SmtpReply> readAll(SmtpReplyReader& reader)
{
    std::vector<SmtpReply> out;
    while (std::optional<SmtpReply> reply = reader.next())
        out.push_back(*reply);
    return out;
}

// Every case is fed whole and one character at a time: replies must not depend
// on where the chunks break.
TEST(SmtpReplyReader, GathersWholeRepliesWhateverTheChunks)
{
    const ReplyCase cases[] = {
        {"220 peer ready\r\n", {{"220", "220 peer ready\r\n"}}, 0},
        {"250-first\r\n250-second\r\n250 last\r\n", {{"250", "250-first\r\n250-second\r\n250 last\r\n"}}, 0},
        {"250-first\r\n250-second\r\n", {}, 23},
        {"354\r\n", {{"354", "354\r\n"}}, 0},
        {"250 a\r\n221 b\r\n", {{"250", "250 a\r\n"}, {"221", "221 b\r\n"}}, 0},
        {"220 bare line feed\n", {{"220", "220 bare line feed\n"}}, 0},
        {"550-no\r\n550 really not\r\n250 ok", {{"550", "550-no\r\n550 really not\r\n"}}, 6},
        {"220-greeting one\r\n220-two\r\n220 three\r\n",
         {{"220", "220-greeting one\r\n220-two\r\n220 three\r\n"}}, 0},
        {"", {}, 0},
    };
    for (const ReplyCase& c : cases) {
        const QString input = QString::fromLatin1(c.input);
        for (const bool byteAtATime : {false, true}) {
            SmtpReplyReader reader;
            if (byteAtATime) {
                for (const QChar ch : input)
                    reader.feed(QString(ch));
            } else {
                reader.feed(input);
            }
            const std::vector<SmtpReply> got = readAll(reader);
            // A wrong count has to end the test here, because the loop below uses the index of got
            // for c.replies as well.
            ASSERT_EQ(got.size(), c.replies.size()) << c.input << (byteAtATime ? " (byte at a time)" : "");
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].code, QString::fromLatin1(c.replies[i].first)) << c.input;
                EXPECT_EQ(got[i].text, QString::fromLatin1(c.replies[i].second)) << c.input;
            }
            EXPECT_EQ(reader.pendingSize(), c.pending) << c.input;
        }
    }
}

TEST(SmtpReplyReader, ClearDropsAHalfReadReply)
{
    SmtpReplyReader reader;
    reader.feed(QStringLiteral("250-one\r\n250 tw"));
    reader.clear();
    reader.feed(QStringLiteral("o\r\n221 bye\r\n"));
    const std::optional<SmtpReply> first = reader.next();
    ASSERT_TRUE(first.has_value());
    // Had clear() kept the earlier text, this reply would begin with "250-one". Without it, the
    // tail "o\r\n" counts as a line of its own.
    EXPECT_EQ(first->text, QStringLiteral("o\r\n"));
    const std::optional<SmtpReply> second = reader.next();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->code, QStringLiteral("221"));
}

// Random bytes in random chunks: never a crash, and nothing received is lost
// or taken twice (the replies and the pending rest make up the input).
TEST(SmtpReplyReader, RandomInputIsAccountedFor)
{
    // The fixed seed gives the same inputs on every run, so a failing round can be repeated.
    QRandomGenerator random(20240601);
    const char alphabet[] = {'2', '5', '0', '-', ' ', '\r', '\n', 'x', '.'};
    for (int round = 0; round < 500; ++round) {
        QString input;
        const int length = random.bounded(200);
        for (int i = 0; i < length; ++i)
            input += QLatin1Char(random.bounded(4) == 0 ? char(random.bounded(256)) : alphabet[random.bounded(9)]);
        SmtpReplyReader reader;
        QString taken;
        for (qsizetype at = 0; at < input.size();) {
            const qsizetype size = 1 + random.bounded(20);
            reader.feed(input.mid(at, size));
            at += size;
            while (std::optional<SmtpReply> reply = reader.next()) {
                // The text ends in a line feed, so its last section is empty and the last line is
                // section -2: "250-a\r\n250 b\r\n" gives "250 b\r", and the chop leaves "250 b".
                QString lastLine = reply->text.section(QLatin1Char('\n'), -2, -2);
                if (lastLine.endsWith(QLatin1Char('\r')))
                    lastLine.chop(1);
                ASSERT_EQ(reply->code, lastLine.left(3));
                taken += reply->text;
            }
        }
        // Equal lengths alone would miss changed characters, so the next check also wants the
        // joined replies to be the start of the input.
        EXPECT_EQ(taken.size() + reader.pendingSize(), input.size());
        EXPECT_TRUE(input.startsWith(taken));
    }
}

} // namespace
} // namespace tessel::sendrel
