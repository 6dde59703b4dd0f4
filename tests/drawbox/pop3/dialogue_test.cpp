/*
 * Drives Pop3Dialogue one command line at a time against a fake connection and a fake store, then
 * checks the replies, the log entries, the dialogue's state and what became of the stored items.
 * The fixture builds a greeted dialogue before each test, and its helpers send a line and hand
 * back what was answered. Messages are added before the login, because the login is what takes
 * hold of the mail drop. Replacing the dialogue within a test keeps the store, so later sessions
 * meet the items as earlier ones left them. Store failures are provoked by naming the call that
 * shall fail.
 */
#include "drawbox/pop3/pop3dialogue.h"

#include "drawbox/pop3/sessionledger.h"
#include "fakestore.h"

#include "platform/text/windows1252.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

const QString kStateRefusal = QStringLiteral("-ERR Command is not valid in this state.");
const QString kRange = QStringLiteral("-ERR The specified message is out of range.");
// Answers a number that the login assigned but whose item has since been removed or marked as
// deleted. A number that was never assigned gets kRange instead.
const QString kGone = QStringLiteral("-ERR The specified message is no longer available; it may have been deleted.");

// Builds the password hash as the accounts hold it: MD5 over the Windows-1252 bytes, in upper-case
// hex. Callers pass password, user ID and salt joined without a separator, so "secret", "U1" and
// "SALT" become "secretU1SALT".
QString Md5Hex(const QString& text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(windows1252::fromUnicode(text), QCryptographicHash::Md5).toHex().toUpper());
}

// Records what the dialogue sends and logs instead of using a socket. A test sets alive to false
// to play a session that has ended, which the dialogue learns from the result of Yield.
class FakeConnection : public Pop3Dialogue::Connection {
public:
    QStringList replies;
    QList<QPair<qint32, QString>> logs;
    bool alive = true;
    int yields = 0;

    // Paused replies are kept here and in replies as well, so a test can check a refusal's text
    // like that of other replies and separately prove that it was delayed.
    QStringList pausedReplies;

    void Reply(const QString& Text) override { replies << Text; }
    void ReplyAfterPause(const QString& Text) override
    {
        pausedReplies << Text;
        replies << Text;
    }
    void WriteLog(qint32 MessageType, const QString& Message) override { logs.append({MessageType, Message}); }
    bool Yield() override
    {
        ++yields;
        return alive;
    }
    // What went over the wire: every reply with its CR LF.
    QString Wire() const { return replies.isEmpty() ? QString() : replies.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"); }
};

class DialogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last field tells whether the account is disabled: 0 lets the user log on, 1 as for
        // eve refuses even the right password.
        store.users.append({QStringLiteral("bob"), QStringLiteral("U1"), Md5Hex(QStringLiteral("secretU1SALT")),
                            QStringLiteral("bob@tessel.domain"), 0});
        store.users.append({QStringLiteral("eve"), QStringLiteral("U2"), Md5Hex(QStringLiteral("pwU2SALT")),
                            QStringLiteral("eve@tessel.domain"), 1});
        // The password ends in a blank, "two words ", so the login test can tell whether a
        // trailing blank is kept.
        store.users.append({QStringLiteral("sam"), QStringLiteral("U3"), Md5Hex(QStringLiteral("two words U3SALT")),
                            QStringLiteral("sam@tessel.domain"), 0});
        // Hashed with OLDSALT, which Make passes as the earlier salt, so this account can log on
        // only if the dialogue tries that salt too.
        store.users.append({QStringLiteral("old"), QStringLiteral("U4"), Md5Hex(QStringLiteral("set long agoU4OLDSALT")),
                            QStringLiteral("old@tessel.domain"), 0});
        Make();
    }

    // Replaces the dialogue with a fresh one in the Greeted state and drops the greeting from the
    // records, so a test sees just the replies to its own lines. The store, the yield counter and
    // the alive flag are left as they are. The new dialogue is constructed before the assignment
    // destroys the old one, so for a moment both exist on the same connection and store.
    void Make(bool forceDelete = false, SessionLedger* ledger = nullptr, const QString& sessionId = QStringLiteral("S1"))
    {
        Pop3Dialogue::Settings settings;
        settings.HostName = QStringLiteral("gw1.tessel.domain");
        settings.ForceDelete = forceDelete;
        settings.SessionID = sessionId;
        settings.Salt = QStringLiteral("SALT");
        settings.EarlierSalt = QStringLiteral("OLDSALT");
        settings.Ledger = ledger;
        settings.ClientAddress = QStringLiteral("192.0.2.7");
        dialogue = std::make_unique<Pop3Dialogue>(connection, store, settings);
        dialogue->Greet();
        connection.replies.clear();
        connection.pausedReplies.clear();
        connection.logs.clear();
    }

    // Returns the replies to this one line, since the earlier ones are cleared first. Logs and
    // paused replies are not cleared and go on growing until the next Make. The replies also stay
    // in the connection, so Wire() can be read after the call.
    QStringList Say(const QString& line)
    {
        connection.replies.clear();
        dialogue->HandleLine(line);
        return connection.replies;
    }

    QString First(const QString& line)
    {
        const QStringList replies = Say(line);
        return replies.isEmpty() ? QStringLiteral("<none>") : replies.first();
    }

    // Needs a dialogue in the Greeted state. A failed ASSERT leaves just this helper and not the
    // calling test, which then runs on with the failure recorded.
    void Login()
    {
        ASSERT_EQ(First(QStringLiteral("USER bob")), QStringLiteral("+OK Prove your worthiness."));
        ASSERT_EQ(First(QStringLiteral("PASS secret")), QStringLiteral("+OK Well howdy pilgrim."));
        ASSERT_EQ(dialogue->CurrentState(), Pop3Dialogue::Transaction);
    }

    // The message ID follows from the number of items in the store, so the first message gets MID1
    // and the third MID3. The IDs stay unique as long as a test adds its messages before it
    // removes one.
    int AddMessage(const QString& body, const QString& to = QStringLiteral("bob@tessel.domain"))
    {
        FakeMailDropStore::Item item;
        item.dtReceived = QStringLiteral("Sun, 5 Aug 2007 14:05:09 +1200");
        item.subject = QStringLiteral("Hello");
        item.content = QStringLiteral("text/plain; charset=\"Windows-1252\"");
        item.fromName = QStringLiteral("Ann");
        item.fromAddress = QStringLiteral("021555@tessel.domain");
        item.toAddress = to;
        item.body = body;
        item.messageId = QStringLiteral("MID%1").arg(store.items.size() + 1);
        return store.Add(item);
    }

    // Renders the header that RETR and TOP are expected to send for a stored item. The host name
    // must be the one that Make puts into the settings, or the texts differ. The row leaves out
    // the body and the message ID.
    QString HeaderOf(int id)
    {
        const FakeMailDropStore::Item& item = store.items[id];
        pop3::MailDropRow row;
        row.GWQID = QString::number(id);
        row.DTReceived = item.dtReceived;
        row.Subject = item.subject;
        row.Content = item.content;
        row.FromName = item.fromName;
        row.FromAddress = item.fromAddress;
        row.ToAddress = item.toAddress;
        return pop3::RenderMessage(row, {QStringLiteral("gw1.tessel.domain"), QString()});
    }

    // Declared ahead of dialogue on purpose or not, the connection and the store must stay there:
    // members are destroyed in reverse order, so the dialogue goes first and both are still alive
    // while it ends.
    FakeConnection connection;
    FakeMailDropStore store;
    std::unique_ptr<Pop3Dialogue> dialogue;
};

TEST_F(DialogueTest, GreetsAndSignsOffWithTheVersion)
{
    Pop3Dialogue::Settings settings;
    settings.HostName = QStringLiteral("gw1.tessel.domain");
    Pop3Dialogue fresh(connection, store, settings);
    connection.replies.clear();
    fresh.Greet();
    ASSERT_EQ(connection.replies.size(), 1);
    EXPECT_EQ(connection.replies[0], QStringLiteral("+OK Tessel:Server POP3 service version %1 (gw1.tessel.domain) ready.")
                                         .arg(Pop3Dialogue::Version()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(Pop3Dialogue::Version()).hasMatch());
    EXPECT_EQ(fresh.CurrentState(), Pop3Dialogue::Greeted);
}

struct StateCase {
    const char* line;
    const char* reply; // first reply; "<none>" for no reply
};

TEST_F(DialogueTest, RepliesBeforeLogin)
{
    // A line whose form is known but comes too early gets the state refusal, while one that
    // matches no form is echoed as unknown. "TOP 1" lacks its second number and therefore counts
    // as unknown, unlike "TOP 1 2". A final dot is cut from the echo, so "HELP." is quoted as
    // 'HELP', but a lone "." is kept. CAPA arrives as one reply with CR LF inside it.
    const StateCase greeted[] = {
        {"STAT", "-ERR Command is not valid in this state."},
        {"LIST", "-ERR Command is not valid in this state."},
        {"UIDL 1", "-ERR Command is not valid in this state."},
        {"RETR 1", "-ERR Command is not valid in this state."},
        {"DELE 1", "-ERR Command is not valid in this state."},
        {"TOP 1 2", "-ERR Command is not valid in this state."},
        {"TOP 1", "-ERR Unknown command 'TOP 1'."},
        {"RSET", "-ERR Command is not valid in this state."},
        {"NOOP", "-ERR Command is not valid in this state."},
        {"PASS secret", "-ERR Command is not valid in this state."},
        {"USER", "-ERR Unknown command 'USER'."},
        {"USER ", "-ERR Unknown command 'USER '."},
        {"USER a b", "-ERR Unknown command 'USER a b'."},
        {"HELP.", "-ERR Unknown command 'HELP'."},
        {".", "-ERR Unknown command '.'."},
        {"", "<none>"},
        {"STAT\r\nLIST", "-ERR Unknown command 'STAT\r\nLIST'."},
        {"CAPA", "+OK Capability list follows.\r\nUSER \r\nTOP \r\nUIDL\r\n."},
    };
    // A new dialogue for each row keeps one line from affecting the next.
    for (const StateCase& c : greeted) {
        Make();
        EXPECT_EQ(First(QString::fromLatin1(c.line)), QString::fromLatin1(c.reply)) << c.line;
        EXPECT_EQ(dialogue->CurrentState(), Pop3Dialogue::Greeted) << c.line;
    }
    // Command lines of up to 255 characters are read.
    Make();
    // One X and 254 y make exactly 255 characters, the longest line that is still parsed and
    // echoed. One more gives 256, which is refused without an echo. "USER " with 250 letters is
    // again 255 and is accepted.
    const QString longest = QStringLiteral("X") + QString(254, QLatin1Char('y'));
    EXPECT_EQ(First(longest), QStringLiteral("-ERR Unknown command '%1'.").arg(longest));
    EXPECT_EQ(First(longest + QLatin1Char('y')), QStringLiteral("-ERR Line too long."));
    Make();
    EXPECT_EQ(First(QStringLiteral("USER ") + QString(250, QLatin1Char('b'))), QStringLiteral("+OK Prove your worthiness."));
    // USER is accepted without looking up the name, so an unknown user gets the same reply as a
    // known one and the store is first asked when the password arrives.
    EXPECT_TRUE(store.calls.isEmpty()) << store.calls.join(QLatin1Char(',')).toStdString();
}

TEST_F(DialogueTest, UserNameInAnyCaseThenItsOwnState)
{
    EXPECT_EQ(First(QStringLiteral("user bob")), QStringLiteral("+OK Prove your worthiness."));
    EXPECT_EQ(dialogue->CurrentState(), Pop3Dialogue::UserGiven);
    // A second USER counts as an unknown command once a name has been given, whereas STAT gets the
    // state refusal.
    EXPECT_EQ(First(QStringLiteral("USER bob")), QStringLiteral("-ERR Unknown command 'USER bob'."));
    EXPECT_EQ(First(QStringLiteral("STAT")), kStateRefusal);
    EXPECT_EQ(First(QStringLiteral("CAPA")), QStringLiteral("+OK Capability list follows.\r\nUSER \r\nTOP \r\nUIDL\r\n."));
}

TEST_F(DialogueTest, LoginChecksTheSaltedHashAndTheAccount)
{
    struct Case {
        const char* user;
        const char* passLine;
        bool accepted;
    };
    // The user name is found in any letter case, but the password must match exactly: "BOB" logs
    // on, "Secret" does not. Everything after "PASS " belongs to the password, including blanks at
    // the end, so sam needs "two words " and fails with "two words".
    const Case cases[] = {
        {"bob", "PASS secret", true},
        {"BOB", "pass secret", true},
        {"bob", "PASS secret and more words", false}, // the whole argument is the password
        {"sam", "PASS two words ", true},
        {"old", "PASS set long ago", true}, // hashed under the earlier salt
        {"sam", "PASS two words", false},
        {"bob", "PASS Secret", false},
        {"bob", "PASS ", false},
        {"eve", "PASS pw", false}, // disabled account
        {"nobody", "PASS secret", false},
    };
    for (const Case& c : cases) {
        Make();
        First(QStringLiteral("USER ") + QString::fromLatin1(c.user));
        const QString reply = First(QString::fromLatin1(c.passLine));
        SCOPED_TRACE(c.passLine);
        if (c.accepted) {
            EXPECT_EQ(reply, QStringLiteral("+OK Well howdy pilgrim."));
            EXPECT_EQ(dialogue->CurrentState(), Pop3Dialogue::Transaction);
            // The log quotes the name as the client typed it, so the second row expects 'BOB' and
            // not the stored 'bob'. It must also be the last entry of the login.
            EXPECT_EQ(connection.logs.last(),
                      qMakePair(6, QStringLiteral("Opened session for POP3 user '%1'").arg(QLatin1String(c.user))));
        } else {
            EXPECT_EQ(reply, QStringLiteral("-ERR Logon failure: unknown username or bad password."));
            // value(0) gives an empty string when nothing was paused, so a refusal sent at once
            // fails the comparison instead of reading past the end of the list.
            EXPECT_EQ(connection.pausedReplies.value(0), reply) << "the refusal must wait";
            EXPECT_EQ(dialogue->CurrentState(), Pop3Dialogue::Closing);
            EXPECT_EQ(connection.logs.last(),
                      qMakePair(4, QStringLiteral("Authentication of POP3 user '%1' failed; client 192.0.2.7")
                                       .arg(QLatin1String(c.user))));
        }
    }
}

// The line comes in as Windows-1252; a password set with letters beyond
// ASCII logs on whether the mail program sends it as Windows-1252 or as
// UTF-8. A UTF-8 reading with a character the set lacks (hashed as '?')
// never stands in for the password.
TEST_F(DialogueTest, APasswordBeyondAsciiLogsOnSentAsWindows1252OrUtf8)
{
    const QString password = QStringLiteral("Pässwörd€");
    store.users.append({QStringLiteral("ann"), QStringLiteral("U5"), Md5Hex(password + QStringLiteral("U5SALT")),
                        QStringLiteral("ann@tessel.domain"), 0});
    // The password is six question marks, chosen to match the word "пароль" below. Its six letters
    // are missing from Windows-1252 and would all be hashed as '?', so this account would open if
    // such a reading were accepted.
    store.users.append({QStringLiteral("qq"), QStringLiteral("U6"), Md5Hex(QStringLiteral("??????U6SALT")),
                        QStringLiteral("qq@tessel.domain"), 0});
    // What the session hands the dialogue: one character a byte.
    const auto received = [](const QByteArray& bytes) { return windows1252::toUnicode(bytes); };
    // In the UTF-8 rows a letter beyond ASCII reaches the dialogue as several characters: "ä" is
    // sent as the bytes C3 A4 and arrives as "Ã¤". The two refused rows for ann differ from the
    // password in one letter, which shows that the UTF-8 reading is compared just as strictly.
    const struct Case {
        const char* user;
        QString passLine;
        bool accepted;
    } cases[] = {
        {"ann", received("PASS " + windows1252::fromUnicode(password)), true},
        {"ann", received("PASS " + password.toUtf8()), true},
        {"ann", received("PASS " + QStringLiteral("Passwörd€").toUtf8()), false},
        {"ann", received("PASS " + QStringLiteral("pässwörd€").toUtf8()), false},
        {"qq", received("PASS " + QStringLiteral("пароль").toUtf8()), false},
        {"qq", received("PASS ??????"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.passLine.toStdString());
        Make();
        First(QStringLiteral("USER ") + QLatin1String(c.user));
        const QString reply = First(c.passLine);
        EXPECT_EQ(reply, c.accepted ? QStringLiteral("+OK Well howdy pilgrim.")
                                    : QStringLiteral("-ERR Logon failure: unknown username or bad password."));
    }
}

TEST_F(DialogueTest, PasswordLinesAreNeverLoggedOrEchoed)
{
    // In every state, handled or not, short or too long.
    const QString secret = QStringLiteral("hunter2");
    const QStringList lines{QStringLiteral("PASS hunter2"), QStringLiteral("PASS hunter2 more"),
                            QStringLiteral("pass hunter2 x y"),
                            QStringLiteral("PASS hunter2 ") + QString(60, QLatin1Char('z'))};
    // Lines go straight to HandleLine and not through Say, which would clear the replies. Replies
    // and logs thus pile up, and after each line all that was recorded so far in the stage is
    // searched again.
    auto check = [&](const char* stage) {
        for (const QString& line : lines) {
            dialogue->HandleLine(line);
            for (const QString& reply : connection.replies)
                EXPECT_FALSE(reply.contains(secret)) << stage << ": " << reply.toStdString();
            for (const auto& [type, message] : connection.logs)
                EXPECT_FALSE(message.contains(secret)) << stage << ": " << message.toStdString();
        }
    };
    check("greeted");
    // Works without a new Make, because a PASS line in the Greeted state is refused and leaves
    // that state unchanged.
    Login();
    check("transaction");
    Make();
    // The first PASS line after this is a failed logon and moves the dialogue to Closing, so the
    // remaining lines also cover a dialogue that is about to end.
    First(QStringLiteral("USER bob"));
    check("user given");
}

TEST_F(DialogueTest, EmptyMailDropListings)
{
    Login();
    EXPECT_EQ(Say(QStringLiteral("STAT")), QStringList{QStringLiteral("+OK 0 0")});
    // An empty drop still gets a complete listing, with its first line and the closing dot, so a
    // client waiting for the end of the list is not left hanging.
    EXPECT_EQ(Say(QStringLiteral("LIST")), (QStringList{QStringLiteral("+OK 0 0"), QStringLiteral(".")}));
    EXPECT_EQ(Say(QStringLiteral("UIDL")), (QStringList{QStringLiteral("+OK"), QStringLiteral(".")}));
    EXPECT_EQ(First(QStringLiteral("LIST 1")), kRange);
    EXPECT_EQ(First(QStringLiteral("RSET")), QStringLiteral("+OK"));
    EXPECT_EQ(First(QStringLiteral("NOOP")), QStringLiteral("+OK"));
}

TEST_F(DialogueTest, ListingsNumberMessagesOnceAndSkipGoneOnes)
{
    const int a = AddMessage(QStringLiteral("first"));
    const int b = AddMessage(QStringLiteral("second message"));
    const int c = AddMessage(QStringLiteral("third"));
    // Belongs to another account and must appear in neither the count nor the sizes.
    AddMessage(QStringLiteral("for someone else"), QStringLiteral("eve@tessel.domain"));
    Login();
    // What RETR sends: header, body and the line end after the body.
    const qint64 sizeA = HeaderOf(a).size() + 5 + 2;
    // "second message" has 14 characters, and 2 more stand for the CR LF after the body.
    const qint64 sizeB = HeaderOf(b).size() + 14 + 2;
    const qint64 sizeC = HeaderOf(c).size() + 5 + 2;

    EXPECT_EQ(Say(QStringLiteral("STAT")), QStringList{QStringLiteral("+OK 3 %1").arg(sizeA + sizeB + sizeC)});
    EXPECT_EQ(Say(QStringLiteral("LIST")),
              (QStringList{QStringLiteral("+OK 3 %1").arg(sizeA + sizeB + sizeC), QStringLiteral("1 %1").arg(sizeA),
                           QStringLiteral("2 %1").arg(sizeB), QStringLiteral("3 %1").arg(sizeC), QStringLiteral(".")}));
    EXPECT_EQ(Say(QStringLiteral("UIDL")), (QStringList{QStringLiteral("+OK"), QStringLiteral("1 MID1"),
                                                        QStringLiteral("2 MID2"), QStringLiteral("3 MID3"),
                                                        QStringLiteral(".")}));

    store.items.remove(b); // gone from the store; the others keep their numbers
    EXPECT_EQ(Say(QStringLiteral("LIST")),
              (QStringList{QStringLiteral("+OK 2 %1").arg(sizeA + sizeC), QStringLiteral("1 %1").arg(sizeA),
                           QStringLiteral("3 %1").arg(sizeC), QStringLiteral(".")}));

    // The reply field stays null here, because the expected texts hold sizes known only at run
    // time. They stand in the array below, where the same index must belong to the same line.
    const StateCase single[] = {
        {"LIST 3", nullptr}, {"LIST 2", nullptr}, {"LIST 0", nullptr}, {"LIST 4", nullptr},
        {"LIST x", nullptr}, {"UIDL 1", nullptr}, {"UIDL 2.6", nullptr}, {"LIST 99999999999999", nullptr},
    };
    // "UIDL 2.6" rounds to message 3 and finds MID3, but the reply repeats the number as the
    // client wrote it. "LIST x" has no readable number and counts as an unknown command, while 0,
    // 4 and the very large number are read and then found out of range.
    const QString expected[] = {
        QStringLiteral("+OK 3 %1").arg(sizeC), kGone, kRange, kRange, QStringLiteral("-ERR Unknown command 'LIST x'."),
        QStringLiteral("+OK 1 MID1"), QStringLiteral("+OK 2.6 MID3"), kRange,
    };
    for (size_t i = 0; i < std::size(single); ++i)
        EXPECT_EQ(First(QString::fromLatin1(single[i].line)), expected[i]) << single[i].line;
}

TEST_F(DialogueTest, ListingsYieldAndStopWhenTheSessionEnds)
{
    for (int i = 0; i < 5; ++i)
        AddMessage(QStringLiteral("m"));
    Login();
    connection.yields = 0;
    Say(QStringLiteral("STAT"));
    // STAT yields once for each of the five messages, which lets the session attend to other work
    // during a long listing.
    EXPECT_EQ(connection.yields, 5);

    // When the first Yield reports the end, the listing stops without sending anything, not even
    // +OK. The yield count of 1 shows that the remaining messages are not visited.
    connection.alive = false;
    for (const char* line : {"STAT", "LIST", "UIDL"}) {
        connection.yields = 0;
        EXPECT_TRUE(Say(QString::fromLatin1(line)).isEmpty()) << line;
        EXPECT_EQ(connection.yields, 1) << line;
    }
}

TEST_F(DialogueTest, RetrSendsHeaderStuffedBodyAndEnd)
{
    // Holds the three cases of dot stuffing: a line that is just a dot, a line that starts with
    // one, and a dot inside a line. The first two get a second dot, since a client would take a
    // lone "." for the end of the message; "mid.dle" stays as it is.
    const int id = AddMessage(QStringLiteral(".\r\n.start\r\nmid.dle\r\nend"));
    Login();
    Say(QStringLiteral("RETR 1"));
    // Compares the whole wire text and not the single replies, so the dialogue is free to cut
    // header and body into pieces as it likes. The body has no line end of its own after "end";
    // the one before the closing dot is added while sending.
    EXPECT_EQ(connection.Wire(), QStringLiteral("+OK\r\n") + HeaderOf(id) +
                                     QStringLiteral("..\r\n..start\r\nmid.dle\r\nend\r\n.\r\n"));
    EXPECT_EQ(store.items[id].body, QStringLiteral(".\r\n.start\r\nmid.dle\r\nend")); // stored body unchanged
    EXPECT_EQ(store.items[id].status, 4); // not marked without forced deletion

    // The extra word in "RETR 1 2" leads to the state refusal even though RETR is allowed in this
    // state, while an unreadable number is reported as an unknown command.
    const StateCase refusals[] = {
        {"RETR 0", "-ERR The specified message is out of range."},
        {"RETR 2", "-ERR The specified message is out of range."},
        {"RETR x", "-ERR Unknown command 'RETR x'."},
        {"RETR 1 2", "-ERR Command is not valid in this state."},
    };
    for (const StateCase& c : refusals)
        EXPECT_EQ(First(QString::fromLatin1(c.line)), QString::fromLatin1(c.reply)) << c.line;
}

TEST_F(DialogueTest, TopSendsHeaderAndTheFirstLines)
{
    const int id = AddMessage(QStringLiteral("a\r\n.b\r\nc"));
    Login();
    Say(QStringLiteral("TOP 1 0"));
    EXPECT_EQ(connection.Wire(), QStringLiteral("+OK\r\n") + HeaderOf(id) + QStringLiteral(".\r\n"));
    Say(QStringLiteral("TOP 1 2"));
    EXPECT_EQ(connection.Wire(), QStringLiteral("+OK\r\n") + HeaderOf(id) + QStringLiteral("a\r\n..b\r\n.\r\n"));
    // Asks for more lines than the three in the body. The whole body is sent, with a line end
    // added after "c" so that the closing dot stands on its own line.
    Say(QStringLiteral("TOP 1 9"));
    EXPECT_EQ(connection.Wire(), QStringLiteral("+OK\r\n") + HeaderOf(id) + QStringLiteral("a\r\n..b\r\nc\r\n.\r\n"));
    EXPECT_EQ(First(QStringLiteral("TOP 1")), QStringLiteral("-ERR Unknown command 'TOP 1'."));
    EXPECT_EQ(First(QStringLiteral("TOP 1 x")), QStringLiteral("-ERR Unknown command 'TOP 1 x'."));
    EXPECT_EQ(First(QStringLiteral("TOP 1 2 3")), kStateRefusal);
    EXPECT_EQ(First(QStringLiteral("TOP 5 1")), kRange);
    EXPECT_EQ(store.items[id].status, 4); // TOP never marks
}

TEST_F(DialogueTest, DeleMarksAndRsetUnmarks)
{
    const int id = AddMessage(QStringLiteral("body"));
    Login();
    store.TakeCalls();
    EXPECT_EQ(Say(QStringLiteral("DELE 1")), QStringList{QStringLiteral("+OK")});
    // Status 5 is an item marked for deletion and 4 one that the session merely holds. The mark
    // alone makes RETR and DELE answer that the message is gone, although it is still in the store
    // until QUIT.
    EXPECT_EQ(store.items[id].status, 5);
    EXPECT_EQ(First(QStringLiteral("RETR 1")), kGone);
    EXPECT_EQ(First(QStringLiteral("DELE 1")), kGone);
    EXPECT_EQ(First(QStringLiteral("RSET")), QStringLiteral("+OK"));
    EXPECT_EQ(store.items[id].status, 4);
    EXPECT_EQ(store.items[id].session, QStringLiteral("S1")); // still held by the session
    EXPECT_EQ(First(QStringLiteral("RETR 1")), QStringLiteral("+OK"));

    // Failures of these two calls are answered with a bare -ERR and the session goes on, unlike a
    // failing GetP3MailItem, which is thrown to the caller of HandleLine.
    store.failing << QStringLiteral("UpdateP3ItemStatus") << QStringLiteral("SetP3ItemsStatus");
    EXPECT_EQ(Say(QStringLiteral("DELE 1")), QStringList{QStringLiteral("-ERR")});
    EXPECT_EQ(Say(QStringLiteral("RSET")), QStringList{QStringLiteral("-ERR")});
}

TEST_F(DialogueTest, ForcedDeletionRemovesRetrievedMessagesAtQuit)
{
    const int first = AddMessage(QStringLiteral("one"));
    const int second = AddMessage(QStringLiteral("two"));
    const int third = AddMessage(QStringLiteral("three"));
    Make(true);
    Login();
    // A retrieved message stays listed and can still be deleted, as clients
    // that retrieve, then delete, then quit expect.
    EXPECT_EQ(First(QStringLiteral("RETR 1")), QStringLiteral("+OK"));
    EXPECT_EQ(store.items[first].status, 4);
    // The first line, three messages and the closing dot: the retrieved message is still listed.
    EXPECT_EQ(Say(QStringLiteral("LIST")).size(), 5);
    EXPECT_EQ(Say(QStringLiteral("UIDL 1")), QStringList{QStringLiteral("+OK 1 MID1")});
    EXPECT_EQ(First(QStringLiteral("DELE 1")), QStringLiteral("+OK"));
    // RSET undoes the deletions, forced ones too.
    EXPECT_EQ(First(QStringLiteral("RETR 2")), QStringLiteral("+OK"));
    EXPECT_EQ(First(QStringLiteral("RSET")), QStringLiteral("+OK"));
    EXPECT_EQ(store.items[first].status, 4);
    // This is the one retrieval after the RSET, so QUIT removes message 3 alone. Message 1 was
    // deleted and message 2 retrieved before it, and both survive.
    EXPECT_EQ(First(QStringLiteral("RETR 3")), QStringLiteral("+OK"));
    EXPECT_EQ(Say(QStringLiteral("QUIT")), QStringList{Pop3Dialogue::SignOff()});
    EXPECT_TRUE(store.items.contains(first));
    EXPECT_TRUE(store.items.contains(second));
    EXPECT_FALSE(store.items.contains(third));
}

TEST_F(DialogueTest, QuitBeforeLoginTouchesNoStore)
{
    First(QStringLiteral("USER bob"));
    // Empties the list of recorded calls, so what is found afterwards comes from QUIT.
    store.TakeCalls();
    EXPECT_EQ(Say(QStringLiteral("QUIT")), QStringList{Pop3Dialogue::SignOff()});
    EXPECT_TRUE(store.calls.isEmpty());
    EXPECT_EQ(dialogue->CurrentState(), Pop3Dialogue::Closing);
    EXPECT_TRUE(dialogue->QuitReceived());
}

TEST_F(DialogueTest, QuitRemovesMarkedMessagesAndReleasesTheRest)
{
    const int kept = AddMessage(QStringLiteral("keep"));
    const int gone = AddMessage(QStringLiteral("delete"));
    Login();
    Say(QStringLiteral("DELE 2"));
    store.TakeCalls();
    EXPECT_EQ(Say(QStringLiteral("QUIT")), QStringList{Pop3Dialogue::SignOff()});
    // The order matters: releasing puts the session's items back to status 0, so a release before
    // the removal would wipe out the deletion marks and leave nothing to remove.
    EXPECT_EQ(store.TakeCalls(), (QStringList{QStringLiteral("RemoveP3Items"), QStringLiteral("SetP3ItemsStatus 0 -1")}));
    EXPECT_FALSE(store.items.contains(gone));
    EXPECT_EQ(store.items[kept].status, 0);
    EXPECT_TRUE(store.items[kept].session.isEmpty());
    dialogue->ReleaseItems();
    EXPECT_TRUE(store.calls.isEmpty()); // nothing left to release
}

TEST_F(DialogueTest, QuitWhoseDeletionFailsSendsOneErrorReply)
{
    const int id = AddMessage(QStringLiteral("delete"));
    Login();
    Say(QStringLiteral("DELE 1"));
    store.failing << QStringLiteral("RemoveP3Items");
    // Comparing the whole list proves that the sign-off is not sent after the error.
    EXPECT_EQ(Say(QStringLiteral("QUIT")), QStringList{QStringLiteral("-ERR Error deleting flagged messages")});
    EXPECT_EQ(dialogue->CurrentState(), Pop3Dialogue::Closing);
    // Not removed, but back in the drop for a later session.
    ASSERT_TRUE(store.items.contains(id));
    EXPECT_EQ(store.items[id].status, 0);
    EXPECT_TRUE(store.items[id].session.isEmpty());
}

TEST_F(DialogueTest, AnEndWithoutQuitRemovesNothing)
{
    const int a = AddMessage(QStringLiteral("a"));
    const int b = AddMessage(QStringLiteral("b"));
    Login();
    Say(QStringLiteral("DELE 1"));
    Say(QStringLiteral("RETR 2"));
    store.TakeCalls();
    // Stands for a connection that breaks off. Without a QUIT the mark from DELE is dropped along
    // with the hold, and no removal is called, so the client finds both messages again next time.
    dialogue->ReleaseItems();
    EXPECT_EQ(store.TakeCalls(), QStringList{QStringLiteral("SetP3ItemsStatus 0 -1")});
    for (int id : {a, b}) {
        EXPECT_EQ(store.items[id].status, 0);
        EXPECT_TRUE(store.items[id].session.isEmpty());
    }
    dialogue->ReleaseItems();
    EXPECT_TRUE(store.calls.isEmpty());
}

TEST_F(DialogueTest, TwoSessionsNeverShareAnItem)
{
    AddMessage(QStringLiteral("a"));
    AddMessage(QStringLiteral("b"));
    Login();
    EXPECT_EQ(dialogue->MessageCount(), 2);

    FakeConnection other;
    Pop3Dialogue::Settings settings;
    // Both dialogues use one store and one account and differ in the session ID, by which the
    // store knows who holds an item. The second login succeeds all the same but gets an empty
    // drop, because S1 took both messages.
    settings.SessionID = QStringLiteral("S2");
    settings.Salt = QStringLiteral("SALT");
    Pop3Dialogue second(other, store, settings);
    second.Greet();
    second.HandleLine(QStringLiteral("USER bob"));
    second.HandleLine(QStringLiteral("PASS secret"));
    EXPECT_EQ(second.MessageCount(), 0);
    other.replies.clear();
    second.HandleLine(QStringLiteral("STAT"));
    EXPECT_EQ(other.replies, QStringList{QStringLiteral("+OK 0 0")});
}

TEST_F(DialogueTest, ALockFailureLeavesAnEmptyDrop)
{
    AddMessage(QStringLiteral("a"));
    store.failing << QStringLiteral("LockP3MailDrop");
    // The logon itself must still succeed, since Login checks for the usual replies; the client
    // then sees a drop without messages.
    Login();
    EXPECT_EQ(dialogue->MessageCount(), 0);
    EXPECT_FALSE(dialogue->HoldsItems());
    EXPECT_EQ(Say(QStringLiteral("STAT")), QStringList{QStringLiteral("+OK 0 0")});
}

TEST_F(DialogueTest, StoreFailuresReachTheCallerWhoEndsTheSession)
{
    AddMessage(QStringLiteral("a"));
    Login();
    store.failing << QStringLiteral("GetP3MailItem");
    try {
        dialogue->HandleLine(QStringLiteral("RETR 1"));
        FAIL() << "the store failure was swallowed";
    } catch (const ComError& error) {
        // Drops whatever RETR sent before the failure, so the comparison covers just the reply
        // from InternalError. That call also writes the log entry and moves the dialogue to
        // Closing, which HandleLine does not do when it throws.
        connection.replies.clear();
        dialogue->InternalError(error);
    }
    EXPECT_EQ(connection.replies,
              QStringList{QStringLiteral("-ERR Internal server error occured. Closing transmission channel")});
    EXPECT_EQ(connection.logs.last().first, 7);
    EXPECT_TRUE(connection.logs.last().second.startsWith(QStringLiteral("Fake Store: ")));
    EXPECT_EQ(dialogue->CurrentState(), Pop3Dialogue::Closing);
}

TEST_F(DialogueTest, DateAndUniqueIdAreTheSameInEverySession)
{
    // Has neither a received date nor a message ID, so both must be derived from what is stored
    // with the item. Anything taken from the session or the clock could differ between the two
    // rounds.
    FakeMailDropStore::Item item;
    item.toAddress = QStringLiteral("bob@tessel.domain");
    item.body = QStringLiteral("no date, no id");
    item.created = QStringLiteral("2007-08-05 14:05:09");
    store.Add(item);

    QStringList seen;
    for (const QString& session : {QStringLiteral("S1"), QStringLiteral("S2")}) {
        Make(false, nullptr, session);
        Login();
        Say(QStringLiteral("UIDL 1"));
        const QString uid = connection.replies.value(0);
        Say(QStringLiteral("TOP 1 0"));
        // Entry 0 of the TOP reply is "+OK", and the header follows as entry 1.
        const QString header = connection.replies.value(1);
        EXPECT_TRUE(header.startsWith(QStringLiteral("Date: Sun, 5 Aug 2007 14:05:09 "))) << header.toStdString();
        seen << uid + QLatin1Char('|') + header;
        // Releases the item; otherwise S2 would find an empty drop and have nothing to compare.
        Say(QStringLiteral("QUIT"));
    }
    EXPECT_EQ(seen[0], seen[1]);
}

TEST_F(DialogueTest, LedgerRecordsTheSessionWhileItHoldsItems)
{
    QTemporaryDir dir;
    SessionLedger ledger(dir.filePath(QStringLiteral("run/ledger")));

    Make(false, &ledger);
    Login(); // empty drop: nothing held, nothing recorded
    EXPECT_TRUE(ledger.Entries().isEmpty());

    AddMessage(QStringLiteral("a"));
    Make(false, &ledger, QStringLiteral("S2"));
    Login();
    EXPECT_EQ(ledger.Entries(), QStringList{QStringLiteral("S2")});
    Say(QStringLiteral("QUIT"));
    EXPECT_TRUE(ledger.Entries().isEmpty());

    Make(false, &ledger, QStringLiteral("S3"));
    Login();
    // With the release failing, the item stays held under S3, so the entry must not be deleted: it
    // is the record of which session still has items.
    store.failing << QStringLiteral("SetP3ItemsStatus");
    dialogue->ReleaseItems();
    EXPECT_EQ(ledger.Entries(), QStringList{QStringLiteral("S3")}); // kept for the next start
}

TEST_F(DialogueTest, RandomLinesGetAReplyOrNoneAndNeverBreakTheSession)
{
    // The four messages are shared by all 200 rounds, so a QUIT after a deletion leaves fewer of
    // them for the rounds that follow.
    for (int i = 0; i < 4; ++i)
        AddMessage(QStringLiteral("line\r\n.dot\r\n"));
    const QStringList words{"USER", "PASS", "STAT", "LIST", "UIDL", "RETR", "TOP", "DELE", "RSET", "NOOP", "CAPA",
                            "bob", "secret", "1", "2", "0", "-1", "4.5", "1e9", "99999999999999999999", "", ".", "x"};
    // The fixed seed repeats the same lines in every run, so a failure can be reproduced.
    QRandomGenerator random(20240101);
    for (int round = 0; round < 200; ++round) {
        Make();
        // A round ends early once the dialogue is closing, as after QUIT or a failed logon.
        for (int n = 0; n < 30 && dialogue->CurrentState() != Pop3Dialogue::Closing; ++n) {
            QString line;
            if (random.bounded(8) == 0) {
                // Raw bytes, control characters and all, but no CR LF pair.
                for (int k = random.bounded(60); k > 0; --k)
                    line += QChar(ushort(random.bounded(256)));
                line.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
            } else {
                QStringList parts;
                // Joins one to four words, as the upper bound 5 is excluded. The empty word
                // produces doubled blanks, or an empty line when it is drawn alone.
                for (int k = random.bounded(1, 5); k > 0; --k)
                    parts << words[random.bounded(words.size())];
                line = parts.join(QLatin1Char(' '));
            }
            const QStringList replies = Say(line);
            const qint32 state = dialogue->CurrentState();
            ASSERT_TRUE(state == Pop3Dialogue::Greeted || state == Pop3Dialogue::UserGiven ||
                        state == Pop3Dialogue::Transaction || state == Pop3Dialogue::Closing);
            // An empty line is the one input that may go without a reply.
            if (replies.isEmpty()) {
                EXPECT_TRUE(line.isEmpty()) << "no reply to '" << line.toStdString() << "'";
                continue;
            }
            EXPECT_TRUE(replies.first().startsWith(QStringLiteral("+OK")) || replies.first().startsWith(QStringLiteral("-ERR")))
                << line.toStdString() << " -> " << replies.first().toStdString();
        }
        // Must run in each round, because an item still held would be missing from the next
        // session's drop. After a round without QUIT, no item may carry a session ID any more.
        dialogue->ReleaseItems();
        for (const auto& item : store.items)
            ASSERT_TRUE(item.session.isEmpty() || dialogue->QuitReceived()) << "an item stayed held";
    }
}

} // namespace
} // namespace tessel::test
