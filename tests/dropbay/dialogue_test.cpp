/*
 * Drives an SmtpDialogue with scripted client input and compares its replies, log entries and
 * handed-over messages with what is expected, without a socket or a message store. A Recorder acts
 * as the dialogue's connection and keeps what it is told; Converse cuts the input into pieces,
 * lets a LineReader rebuild the lines and passes them to HandleLine until the dialogue is Closing.
 * Greet comes before the first line, so the greeting is the first reply in each Recorder. Tests
 * start from DefaultSettings and change their copy where they need other limits or domains.
 */
#include "dropbay/server/smtpdialogue.h"

#include "common/text/qstringprint.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

namespace tessel {
namespace {

// The arguments of one HandOver call. The defaulted comparison covers all three strings, so whole
// vectors of these can be compared in one expectation.
struct Handed {
    QString from, to, data;
    bool operator==(const Handed&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Handed. It prints the size of the data instead of the text, which keeps failure
// messages short.
void PrintTo(const Handed& h, std::ostream* os)
{
    *os << "{from " << h.from.toStdString() << ", to " << h.to.toStdString() << ", " << h.data.size()
        << " characters}";
}

// Records what the dialogue says and answers the hand-over as told.
class Recorder : public SmtpDialogue::Connection {
public:
    // Chooses the outcome of each HandOver: the dialogue is expected to answer the client with 250
    // when true and 451 when false.
    bool storeAnswer = true;
    QStringList replies;
    std::vector<std::pair<qint32, QString>> logs;
    std::vector<Handed> handed = {};

    void Reply(const QString& Text) override { replies << Text; }
    void WriteLog(qint32 MessageType, const QString& Message) override { logs.emplace_back(MessageType, Message); }
    // The message is recorded before the answer is chosen, so a message the store refuses still
    // appears in handed; the "store refused" case relies on that.
    Outcome HandOver(const QString& FromAddress, const QString& ToAddress, const QString& MsgData) override
    {
        handed.push_back({FromAddress, ToAddress, MsgData});
        return storeAnswer ? Outcome::Stored : Outcome::NotStored;
    }
};

// Host and domain are joined with a dot in the replies, which gives the "mx.dom.test" in the
// expected texts. Changing a value here means changing those texts too.
SmtpDialogue::Settings DefaultSettings()
{
    SmtpDialogue::Settings s;
    s.LocalHostName = QStringLiteral("mx");
    s.MyDomain = QStringLiteral("dom.test");
    s.ClientAddress = QStringLiteral("127.0.0.1");
    return s;
}

// Runs a client's input through a dialogue the way the session does, in
// pieces of the given size, and stops reading once the dialogue closes.
void Converse(Recorder& recorder, const SmtpDialogue::Settings& settings, const QByteArray& input, qsizetype piece)
{
    SmtpDialogue dialogue(recorder, settings);
    dialogue.Greet();
    LineReader reader;
    // The last piece may be shorter: 12 bytes in pieces of 5 go in as 5, 5 and 2. The piece size
    // must be above zero, or the loop would not advance.
    for (qsizetype at = 0; at < input.size() && dialogue.CurrentState() != SmtpDialogue::Closing; at += piece) {
        reader.Append(QByteArrayView(input).sliced(at, qMin(piece, input.size() - at)));
        LineReader::Line line;
        // One piece can complete several lines, or none. The state is checked before each line, so
        // a command pipelined after QUIT stays unhandled even when it is already in the reader.
        // The limit is asked for again each time because the line just handled may have changed
        // the state.
        while (dialogue.CurrentState() != SmtpDialogue::Closing && reader.Next(line, dialogue.LineLimit()))
            dialogue.HandleLine(line);
    }
}

const QString kQuit = QStringLiteral("221 mx.dom.test Service closing transmission channel");
const QString kSenderOk = QStringLiteral("250 a@x.test.....Sender OK");

// One scripted session and its expected result. The rows fill the fields by position, so their
// order matters; a row that needs a later field has to spell out those before it, as the empty
// list and true ahead of authDomain show.
struct Case {
    const char* name;
    QByteArray input;
    QStringList replies; // after the greeting
    std::vector<Handed> handed = {};
    bool storeAnswer = true;
    bool authDomain = false;
    QString myDomain = QStringLiteral("dom.test");
};

TEST(SmtpDialogue, Transactions)
{
    // The longest local part that is accepted: the "path lengths" case adds one more letter for a
    // 65-character one, which gets 501, and then sends this one, which gets 250.
    const QString local64(64, QLatin1Char('l'));
    // In the first case the client sends "..dot" and "...", and the data handed over holds ".dot"
    // and "..": one leading dot is taken off each. The line that ends the message is kept as a
    // final "." without a line break, so even an empty message is handed over as ".". Several
    // recipients arrive joined with ";".
    const std::vector<Case> cases = {
        {"pipelined transaction with dot-stuffing",
         "HELO client\r\nMAIL FROM:<a@x.test>\r\nRCPT TO:<b@dom.test>\r\nRCPT TO:c@dom.test\r\nDATA\r\n"
         "Subject: hi\r\n\r\nbody\r\n..dot\r\n...\r\n.\r\nQUIT\r\n",
         {"250 mx.dom.test Hello [127.0.0.1]", kSenderOk, "250 b@dom.test ", "250 c@dom.test ",
          "354 Start mail input; end with <crlf>.<crlf>", "250 Queued mail for delivery", kQuit},
         {{"a@x.test", "b@dom.test;c@dom.test", "Subject: hi\r\n\r\nbody\r\n.dot\r\n..\r\n."}}},
        {"lower-case helo, EHLO advertises SIZE, empty line unanswered",
         "helo x\r\nehlo x\r\n\r\nNOOP\r\nquit\r\n",
         {"250 mx.dom.test Hello [127.0.0.1]", "250-mx.dom.test Hello [127.0.0.1]", "250 SIZE 10485760", "250 OK",
          kQuit}},
        {"VRFY is answered without confirming or denying anyone", "VRFY b@dom.test\r\nvrfy nobody\r\nVRFY\r\nQUIT\r\n",
         {"252 Cannot VRFY user, but will accept message and attempt delivery",
          "252 Cannot VRFY user, but will accept message and attempt delivery", "501 Syntax: VRFY <address>",
          kQuit}},
        {"postmaster without a domain is this domain's",
         "MAIL FROM:<a@x.test>\r\nRCPT TO:<Postmaster>\r\nRCPT TO:<postmaster@elsewhere.test>\r\nDATA\r\nx\r\n.\r\nQUIT\r\n",
         {kSenderOk, "250 postmaster@dom.test ", "550 Unable to relay for postmaster@elsewhere.test",
          "354 Start mail input; end with <crlf>.<crlf>", "250 Queued mail for delivery", kQuit},
         {{"a@x.test", "postmaster@dom.test", "x\r\n."}},
         true,
         true},
        {"MAIL takes SIZE within the limit; other parameters are refused",
         "EHLO x\r\nMAIL FROM:<a@x.test> SIZE=10485761\r\nMAIL FROM:<a@x.test> BODY=8BITMIME\r\n"
         "MAIL FROM:<a@x.test> SIZE=ten\r\nMAIL FROM:<a@x.test> SIZE=10485760\r\nRCPT TO:<b@dom.test> NOTIFY=NEVER\r\n"
         "RCPT TO:<b@dom.test>\r\nDATA\r\nx\r\n.\r\nQUIT\r\n",
         {"250-mx.dom.test Hello [127.0.0.1]", "250 SIZE 10485760",
          "552 Message size exceeds fixed maximum message size", "555 Parameter not recognized: BODY",
          "501 Invalid SIZE parameter", kSenderOk, "555 Parameter not recognized: NOTIFY", "250 b@dom.test ",
          "354 Start mail input; end with <crlf>.<crlf>", "250 Queued mail for delivery", kQuit},
         {{"a@x.test", "b@dom.test", "x\r\n."}}},
        {"EHLO in a transaction clears it as RSET would; HELO keeps it",
         "MAIL FROM:<a@x.test>\r\nRCPT TO:<b@dom.test>\r\nEHLO x\r\nDATA\r\nMAIL FROM:<a@x.test>\r\n"
         "HELO x\r\nMAIL FROM:<a@x.test>\r\nQUIT\r\n",
         {kSenderOk, "250 b@dom.test ", "250-mx.dom.test Hello [127.0.0.1]", "250 SIZE 10485760",
          "503 Need mail command", kSenderOk, "250 mx.dom.test Hello [127.0.0.1]", "503 Sender already specified",
          kQuit}},
        {"addresses with characters that are valid in a local part",
         "MAIL FROM:<o'brien@x.test>\r\nRCPT TO:<a=b@dom.test>\r\nQUIT\r\n",
         {"250 o'brien@x.test.....Sender OK", "250 a=b@dom.test ", kQuit}},
        {"sender with a blank and brackets; null sender; null recipient refused",
         "MAIL FROM: <a@x.test>\r\nRSET\r\nMAIL FROM:<>\r\nRCPT TO:<>\r\nQUIT\r\n",
         {kSenderOk, "250 Resetting", "250 <>.....Sender OK", "501 Invalid address", kQuit}},
        {"second sender refused until RSET",
         "MAIL FROM:<a@x.test>\r\nMAIL FROM:<a@x.test>\r\nRSET\r\nMAIL FROM:<a@x.test>\r\nQUIT\r\n",
         {kSenderOk, "503 Sender already specified", "250 Resetting", kSenderOk, kQuit}},
        {"commands out of order",
         "RCPT TO:<b@dom.test>\r\nDATA\r\nMAIL FROM:<a@x.test>\r\nDATA\r\nQUIT\r\n",
         {"503 Need Mail From: first", "503 Need mail command", kSenderOk, "503 Need rcpt command", kQuit}},
        {"path lengths",
         "MAIL FROM:<" + (local64 + "l").toLatin1() + "@x.test>\r\nMAIL FROM:<" + local64.toLatin1() +
             "@x.test>\r\nQUIT\r\n",
         {"501 Path too long", "250 " + local64 + "@x.test.....Sender OK", kQuit}},
        {"control characters in an address are refused",
         "MAIL FROM:<a\rb@x.test>\r\nMAIL FROM:<a\x01@x.test>\r\nQUIT\r\n",
         {"501 Invalid address", "501 Invalid address", kQuit}},
        {"command line of 512 is handled, 513 is too long",
         QByteArray(512, 'Z') + "\r\n" + QByteArray(513, 'Z') + "\r\nQUIT\r\n",
         {"500 Unrecognized command", "500 Line too long", kQuit}},
        {"a megabyte line, then the session goes on",
         QByteArray(1 << 20, 'M') + "\r\nNOOP\r\nQUIT\r\n", {"500 Line too long", "250 OK", kQuit}},
        {"relay refused, domain compared without case",
         "MAIL FROM:<a@x.test>\r\nRCPT TO:<b@other.test>\r\nRCPT TO:<b@DOM.Test>\r\nQUIT\r\n",
         {kSenderOk, "550 Unable to relay for b@other.test", "250 b@DOM.Test ", kQuit}, {}, true, true},
        {"store refused",
         "MAIL FROM:<a@x.test>\r\nRCPT TO:<b@dom.test>\r\nDATA\r\nx\r\n.\r\nQUIT\r\n",
         {kSenderOk, "250 b@dom.test ", "354 Start mail input; end with <crlf>.<crlf>",
          "451 Requested action aborted: local error in processing", kQuit},
         {{"a@x.test", "b@dom.test", "x\r\n."}}, false},
        {"an empty message",
         "MAIL FROM:<>\r\nRCPT TO:<b@dom.test>\r\nDATA\r\n.\r\nQUIT\r\n",
         {"250 <>.....Sender OK", "250 b@dom.test ", "354 Start mail input; end with <crlf>.<crlf>",
          "250 Queued mail for delivery", kQuit},
         {{"<>", "b@dom.test", "."}}},
        {"QUIT without a domain", "QUIT\r\nNOOP\r\n", {"221 mx. Service closing transmission channel"}, {}, true, false,
         ""},
        {"nothing after QUIT is read", "QUIT\r\nNOOP\r\n", {kQuit}},
    };
    for (const Case& c : cases) {
        SmtpDialogue::Settings settings = DefaultSettings();
        settings.AuthDomain = c.authDomain;
        settings.MyDomain = c.myDomain;
        // Each session runs whole, byte by byte and in fives, so that line ends and commands are
        // split at different places. Replies and messages must not depend on how the input was
        // cut.
        for (qsizetype piece : {c.input.size(), qsizetype(1), qsizetype(5)}) {
            Recorder recorder;
            recorder.storeAnswer = c.storeAnswer;
            Converse(recorder, settings, c.input, piece);
            ASSERT_FALSE(recorder.replies.isEmpty()) << c.name;
            // takeFirst also removes the greeting, whose date varies, so that the remaining
            // replies can be compared exactly. The assertion before it is needed because takeFirst
            // requires a list that is not empty.
            EXPECT_TRUE(recorder.replies.takeFirst().startsWith(QStringLiteral("220 ")));
            EXPECT_EQ(recorder.replies, c.replies) << c.name << " (pieces of " << piece << ")";
            EXPECT_EQ(recorder.handed, c.handed) << c.name << " (pieces of " << piece << ")";
        }
    }
}

TEST(SmtpDialogue, Greeting)
{
    Recorder recorder;
    SmtpDialogue dialogue(recorder, DefaultSettings());
    dialogue.Greet();
    ASSERT_EQ(recorder.replies.size(), 1);
    // Only the part before the date is compared, since the date differs from run to run.
    EXPECT_TRUE(recorder.replies[0].startsWith(
        QStringLiteral("220 mx.dom.test Tessel:Server SMTP service version 1.0.0 ready at ")))
        << recorder.replies[0].toStdString();
    EXPECT_EQ(dialogue.CurrentState(), SmtpDialogue::Connected);
}

// The greeting's date is made once a second; a change of the local zone
// shows from the next second on.
TEST(SmtpDialogue, GreetingDateFollowsTheLocalZone)
{
    // An unset variable and an empty one both read as an empty array here, so a separate flag
    // records which it was and decides between putting TZ back and removing it.
    const QByteArray zoneBefore = qgetenv("TZ");
    const bool zoneWasSet = qEnvironmentVariableIsSet("TZ");
    const auto greetingIn = [](const char* zone) {
        qputenv("TZ", zone);
        ::tzset();
        // Waits for the clock to enter the next second, because a greeting within the same second
        // could still carry the date made for the earlier zone. This takes up to about a second
        // for each zone.
        for (const qint64 second = QDateTime::currentSecsSinceEpoch(); QDateTime::currentSecsSinceEpoch() == second;)
            QThread::msleep(20);
        Recorder recorder;
        SmtpDialogue(recorder, DefaultSettings()).Greet();
        return recorder.replies.value(0);
    };
    // The sign in a POSIX TZ value is the reverse of the one in a mail date: it counts hours west
    // of UTC. TST-05 therefore shows as +0500 and TST+03:30 as -0330.
    const QString east = greetingIn("TST-05");
    const QString west = greetingIn("TST+03:30");
    if (zoneWasSet)
        qputenv("TZ", zoneBefore);
    else
        qunsetenv("TZ");
    ::tzset();
    EXPECT_TRUE(east.endsWith(QStringLiteral(" +0500"))) << east.toStdString();
    EXPECT_TRUE(west.endsWith(QStringLiteral(" -0330"))) << west.toStdString();
}

// Builds a session with one message, then a second MAIL and QUIT. The body must be empty or end
// with a line break, because the closing dot follows it directly and has to start a line. The
// second MAIL shows whether the dialogue is ready for a new transaction; its reply is the last but
// one.
QByteArray Transaction(const QByteArray& rcptLines, const QByteArray& body)
{
    return "MAIL FROM:<a@x.test>\r\n" + rcptLines + "DATA\r\n" + body + ".\r\nMAIL FROM:<a@x.test>\r\nQUIT\r\n";
}

TEST(SmtpDialogue, RecipientLimits)
{
    // A thousand recipients: the first hundred are taken.
    QByteArray rcpts;
    for (int i = 0; i < 1000; ++i)
        rcpts += "RCPT TO:<user" + QByteArray::number(i) + "@dom.test>\r\n";
    Recorder recorder;
    Converse(recorder, DefaultSettings(), Transaction(rcpts, "hello\r\n"), 4096);
    // The recipients are numbered from 0, so the hundred taken are user0 to user99 and the other
    // 900 are refused.
    EXPECT_EQ(recorder.replies.filter(QStringLiteral("452 Too many recipients")).size(), 900);
    ASSERT_EQ(recorder.handed.size(), 1u);
    EXPECT_EQ(recorder.handed[0].to.split(QLatin1Char(';')).size(), 100);
    EXPECT_TRUE(recorder.handed[0].to.endsWith(QStringLiteral("user99@dom.test")));

    // Long recipients reach the 4000-character limit of the joined list: the
    // one that would pass it is refused at RCPT, and the message goes to the
    // others.
    QByteArray longRcpts;
    // Each address has 35 + 1 + 9 = 45 characters. Joined with ";", 86 of them make 86 * 45 + 85 =
    // 3955 characters, and one more would make 4001. Only ten different addresses occur, so the
    // count below also shows that repeated recipients are kept.
    for (int i = 0; i < 100; ++i)
        longRcpts += "RCPT TO:<" + QByteArray(35, 'r') + QByteArray::number(i % 10) + "@dom.test>\r\n";
    Recorder full;
    Converse(full, DefaultSettings(), Transaction(longRcpts, "hello\r\n"), 4096);
    // Counted from the replies rather than fixed, so the list handed over is checked against what
    // the client was told: each recipient is either refused or in the list.
    const qsizetype refused =
        full.replies.filter(QStringLiteral("452 Too many recipients (Max buffer count reached)")).size();
    EXPECT_GT(refused, 0);
    ASSERT_EQ(full.handed.size(), 1u);
    EXPECT_LT(full.handed[0].to.size(), SmtpDialogue::kMaxRecipientText);
    EXPECT_EQ(full.handed[0].to.split(QLatin1Char(';')).size(), 100 - refused);
    EXPECT_TRUE(full.replies.contains(QStringLiteral("250 Queued mail for delivery")));
}

TEST(SmtpDialogue, MessageSizeLimit)
{
    SmtpDialogue::Settings settings = DefaultSettings();
    settings.MaxMessage = 1000;
    struct SizeCase {
        const char* name;
        QByteArray body;
        bool stored;
    };
    // With its line break this makes 100 bytes, so ten lines reach the limit of 1000 exactly. That
    // case must be stored, which means the closing dot line is not counted. The dotted lines also
    // have 100 bytes as sent but 99 without the leading dot: 1003 against 993 in total, and the
    // refusal shows that the bytes as sent count.
    const QByteArray line(98, 'b');
    const SizeCase cases[] = {
        {"exactly the limit", (line + "\r\n").repeated(10), true},
        {"one past the limit", (line + "\r\n").repeated(10) + "x\r\n", false},
        {"past the limit as sent, within it without the doubled dots",
         ("." + line.left(97) + "\r\n").repeated(10) + "x\r\n", false},
        {"one endless line", QByteArray(5000, 'e') + "\r\n", false},
        {"binary garbage", QByteArray(3000, '\xfe') + "\r\n\x01\x02\r\n", false},
    };
    for (const SizeCase& c : cases) {
        for (qsizetype piece : {qsizetype(1), qsizetype(4096)}) {
            Recorder recorder;
            Converse(recorder, settings, Transaction("RCPT TO:<b@dom.test>\r\n", c.body), piece);
            EXPECT_EQ(recorder.handed.size(), c.stored ? 1u : 0u) << c.name;
            const QString expected = c.stored ? QStringLiteral("250 Queued mail for delivery")
                                              : QStringLiteral("552 Message size exceeds fixed maximum message size");
            EXPECT_TRUE(recorder.replies.contains(expected)) << c.name;
            // The sender is accepted again after a refused message as well. Had the rest of the
            // body been read as commands, or the old sender been kept, another reply would stand
            // here.
            EXPECT_EQ(recorder.replies.at(recorder.replies.size() - 2), kSenderOk) << c.name;
        }
    }
}

TEST(SmtpDialogue, LogsCommandsButNoPasswordOrMessageData)
{
    Recorder recorder;
    SmtpDialogue::Settings settings = DefaultSettings();
    settings.AuthDomain = true;
    Converse(recorder, settings,
        "AUTH PLAIN AGpvZQBzZWNyZXQ=\r\nPASS secret\r\nMAIL FROM:<a@x.test>\r\nRCPT TO:<b@far.test>\r\n"
        "RCPT TO:<b@dom.test>\r\nDATA\r\nprivate body\r\n.\r\nQUIT\r\n",
        4096);
    // Position 0 holds the greeting. Neither command is supported, yet both carry something that
    // must stay out of the log, which is why they are sent.
    EXPECT_EQ(recorder.replies.mid(1, 2), QStringList({"500 Unrecognized command", "500 Unrecognized command"}));
    QStringList traced;
    // The secrets and the body are looked for in entries of every type, while only those of type
    // 7, where the command lines are expected, are collected. The AUTH line must still be there,
    // with its argument masked.
    for (const auto& [type, text] : recorder.logs) {
        EXPECT_FALSE(text.contains(QStringLiteral("AGpvZQBzZWNyZXQ=")) || text.contains(QStringLiteral("secret")))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("private body")));
        if (type == 7)
            traced << text;
    }
    EXPECT_EQ(traced.first(), QStringLiteral("AUTH PLAIN ****"));
    EXPECT_TRUE(traced.contains(QStringLiteral("MAIL FROM:<a@x.test>")));
    // The refused recipient must be logged exactly once, with sender, target and client address;
    // the accepted one at dom.test leaves no such entry.
    EXPECT_TRUE(std::count(recorder.logs.begin(), recorder.logs.end(),
                           std::pair<qint32, QString>(
                               4, "Failed relay attempt detected. Origin: 'a@x.test'. Target: 'b@far.test'. "
                                  "Host: 127.0.0.1")) == 1);
}

TEST(SmtpDialogue, TimeUpClosesWithItsReply)
{
    Recorder recorder;
    SmtpDialogue dialogue(recorder, DefaultSettings());
    dialogue.Greet();
    // Called between lines, with no client input at all: the 421 reply, the log entry and the
    // Closing state must all come from this call alone.
    dialogue.TimeUp();
    EXPECT_EQ(recorder.replies.last(),
              QStringLiteral("421 mx.dom.test Connection too long. Closing transmission channel"));
    EXPECT_EQ(dialogue.CurrentState(), SmtpDialogue::Closing);
    ASSERT_FALSE(recorder.logs.empty());
    EXPECT_EQ(recorder.logs.back(), std::make_pair(qint32(4), QStringLiteral("SMTP session of host 127.0.0.1 reached "
                                                                             "its time limit and was closed")));
}

// Random bytes: replies keep coming, nothing is handed over without DATA.
TEST(SmtpDialogue, RandomInputNeverHandsOverAMessage)
{
    // The fixed seed gives the same inputs on each run, so a failure can be repeated.
    QRandomGenerator random(4242);
    for (int round = 0; round < 200; ++round) {
        QByteArray input;
        // The upper bound of bounded is exclusive: 1 to 2999 bytes of any value, fed below in
        // pieces of 1 to 599. The line break added at the end completes whatever line the random
        // bytes left open.
        for (int i = random.bounded(1, 3000); i > 0; --i)
            input.append(char(random.bounded(256)));
        Recorder recorder;
        Converse(recorder, DefaultSettings(), input + "\r\n", random.bounded(1, 600));
        EXPECT_TRUE(recorder.handed.empty());
        // Some replies repeat text from the client. A line break inside one would reach the client
        // as an additional reply line, so each Reply call must carry a single line.
        for (const QString& reply : recorder.replies)
            EXPECT_FALSE(reply.contains(QLatin1Char('\n')) || reply.contains(QLatin1Char('\r')));
    }
}

} // namespace
} // namespace tessel
