// Gateway (e-mail) queue: the parameter lists, the content rules of
// WriteGWItem, and the procedures on SQLite and PostgreSQL.
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "common/data/recordedhandler.h"
#include "common/settings/reglib.h"
#include "platform/text/windows1252.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

// Tests drive DataHandler's gateway queue methods in two ways. With a recording double they
// compare the procedure names, parameter shapes, log messages and rewritten strings without
// running any SQL. The GWQueueTest fixture then runs the procedures on a real database and reads
// the rows back. Mail settings come from the registry key below, which the content tests fill
// before they build a handler. Several arguments are in-out strings, so the tests check the
// caller's variables as well as what was sent or stored.
const QString kPortwayKey = QStringLiteral("Software\\Quillon\\TesselServer\\Services\\Portway");

// The ASSERT inside returns from this helper alone, so a failed registry write marks the test as
// failed but the calling test still runs on.
void writePortwaySetting(const QString& name, const QString& value)
{
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, kPortwayKey, name, RegValueType::String, value), 0);
}

using RecordingHandler = RecordedHandler<>;

TEST(GWQueueParams, MethodsSendTheirFamilyLists)
{
    TempHome home;
    RecordingHandler h;
    DataHandler& dh = *h.handler;
    // Named variables are needed because WriteGWItem changes these arguments in place: the
    // outbound content and body are rewritten, and an overlong id or subject is cut. A literal
    // could not show that.
    QString id = QStringLiteral("M"), content = QStringLiteral("text/plain"), subject = QStringLiteral("S"),
            body = QStringLiteral("hello");
    EXPECT_TRUE(dh.WriteGWItem("Mon, 1 May 2024", "Portway", id, content, "a@x", "A", "b@x", subject, body, "I"));
    dh.GetGWItem("4");
    dh.GetGWItems("O");
    dh.RemoveGWItem("4");
    dh.SetGWItemStatus("4", "2");
    dh.PurgeDeadGWItems("I");
    RecordSetPtr rs;
    QString direction;
    // The direction goes in empty and comes back as "O", so the caller learns which queue was
    // scanned. GetDeadGWItems below applies the same default.
    dh.QueryGWQueue(rs, direction);
    EXPECT_EQ(direction, QStringLiteral("O")) << "an empty direction scans the outbound queue";
    dh.GetGWQStats("O");
    dh.ReviveGWItems("O");
    EXPECT_EQ(dh.UpdateGWToAddress("4", "c@x"), QVariant(true));
    QString deadDirection;
    dh.GetDeadGWItems(rs, deadDirection, "30");
    EXPECT_EQ(deadDirection, QStringLiteral("O"));
    EXPECT_TRUE(dh.StoreReceivedMail("Mon, 1 May 2024", "127.0.0.1", "<m@x>", "text/plain", "a@x", "A", "b@x", "S",
                                     "hello"));

    const auto& c = h.access->calls;
    // ASSERT rather than EXPECT: the loop below indexes the expected lists by call number, and the
    // twelve entries stand in the order of the calls above. A method added above needs its entry
    // at the same position.
    ASSERT_EQ(c.size(), 12);
    // Each entry holds the procedure name, then one "name type/size" per parameter in the order
    // sent. Most sizes are fixed limits, but the body's follows the text: "hello" has 5 characters
    // and is sent as 6. The item key is numeric in most lists but text in SMS_SetGWItemStatus,
    // which is why a key such as "one" can get as far as the database in a later test.
    const QStringList want[] = {
        {"SMS_WriteGWItem", "DTReceived 200/255", "Source 200/255", "MessageID 200/255", "Content 200/255",
         "FromAddress 200/255", "FromName 200/255", "ToAddress 200/4096", "Subject 200/255", "Body 203/6",
         "Direction 129/1", "RawData 200/255", "Transport 2/2"},
        {"SMS_GetGWItem", "ItemID 3/4"},
        {"SMS_GetGWItems", "Direction 129/1"},
        {"SMS_RemoveGWItem", "ItemID 3/4"},
        {"SMS_SetGWItemStatus", "ItemID 200/255", "Status 200/255"},
        {"SMS_PurgeDeadGWItems", "Direction 129/1"},
        {"SMS_QueryGWQueue", "Direction 129/1"},
        {"SMS_GetGWQStats", "Direction 129/1"},
        {"SMS_ReviveGWItems", "Direction 129/1"},
        {"SMS_UpdateGWToAddress", "ItemID 3/4", "ToAddress 200/4000"},
        {"SMS_GetDeadGWItems", "Direction 129/1"},
        {"SMS_StoreReceivedMail", "MailKey 200/64", "DTReceived 200/255", "Source 200/255", "MessageID 200/255",
         "Content 200/255", "FromAddress 200/255", "FromName 200/255", "ToAddress 200/4096", "Subject 200/255",
         "Body 203/6", "RawData 200/255", "Transport 2/2"},
    };
    for (qsizetype i = 0; i < c.size(); ++i)
        EXPECT_EQ(shapes(c[i]), want[i]);
    EXPECT_TRUE(h.log->events.isEmpty());
}

// Pins down how each method reports a database error, since callers depend on the differences: a
// closed record set, False, an empty variant, or an exception that reaches the caller.
TEST(GWQueueParams, FailuresByKind)
{
    TempHome home;
    RecordingHandler h;
    // Once set, this error meets every call made through the double, so one handler serves for all
    // the methods below.
    h.access->failure = ComError(error::GenericFailure, QStringLiteral("SQLite"), QStringLiteral("disk I/O error"));
    DataHandler& dh = *h.handler;

    // The result is dereferenced at once: on failure the method still hands back a record set
    // object, only a closed one.
    EXPECT_FALSE(dh.GetGWItem("1")->IsOpen());
    EXPECT_FALSE(dh.RemoveGWItem("1"));
    EXPECT_FALSE(dh.UpdateGWToAddress("1", "x@y").isValid()) << "an empty variant, never False";
    EXPECT_FALSE(dh.PurgeDeadGWItems("O"));
    RecordSetPtr rs;
    QString direction = QStringLiteral("I");
    EXPECT_FALSE(dh.GetDeadGWItems(rs, direction));
    EXPECT_FALSE(rs->IsOpen());
    // Listed in call order. The third and fourth, from UpdateGWToAddress and PurgeDeadGWItems,
    // carry the bare error with no leading sentence.
    const QStringList messages{
        "Unable to retrieve GW item due to a database error: [SQLite: -2147467259. disk I/O error]",
        "Unable to remove GW item due to a database error: [SQLite: -2147467259. disk I/O error]",
        "[SQLite: -2147467259. disk I/O error]",
        "[SQLite: -2147467259. disk I/O error]",
        "Unable to retrieve Dead GW items due to a database error: [SQLite: -2147467259. disk I/O error]",
    };
    ASSERT_EQ(h.log->events.size(), messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i)
        EXPECT_EQ(h.log->events[i].message, messages[i]);
    // These two methods do not turn the error into a return value. They let it through and log
    // nothing, which the unchanged event count below confirms, so their callers have to catch it.
    EXPECT_THROW(dh.GetGWItems("O"), ComError);
    EXPECT_THROW(dh.GetGWQStats("O"), ComError);
    EXPECT_EQ(h.log->events.size(), messages.size());
}

// A missing recipient is turned away before the database is reached and without a log entry, so
// False is the caller's sole sign of it.
TEST(GWQueueParams, EmptyRecipientWritesNothingAndSaysNothing)
{
    TempHome home;
    RecordingHandler h;
    QString id, content = QStringLiteral("Windows-1252"), subject, body = QStringLiteral("b");
    EXPECT_FALSE(h.handler->WriteGWItem("", "S", id, content, "a@x", "", "", subject, body, "O"));
    EXPECT_TRUE(h.access->calls.isEmpty());
    EXPECT_TRUE(h.log->events.isEmpty());
    // The item is outbound, so its content would normally be replaced by a full header. That it is
    // unchanged shows the recipient check comes before the caller's string is rewritten.
    EXPECT_EQ(content, QStringLiteral("Windows-1252"));
}

// ---- Content rules, on the recording double ------------------------------------

struct ContentCase {
    const char* what;
    // A null pointer leaves the value absent from the registry, which is a different case from
    // writing "0"; the first case in the table relies on it.
    const char* contentType;       // nullptr: not in the settings
    const char* contTransEncoding; // nullptr: not in the settings
    QString direction;
    QString content;
    QString body;
    QString wantContent;
    QString wantBody;
};

class GWContentRules : public ::testing::TestWithParam<ContentCase> {};

// Writes one item per case and checks the result twice: in the caller's strings, which are
// rewritten in place, and in the parameters sent to the procedure. The two must agree.
TEST_P(GWContentRules, ContentHeaderAndBodyEncoding)
{
    const ContentCase& c = GetParam();
    TempHome home;
    if (c.contentType)
        writePortwaySetting(QStringLiteral("ContentType"), QString::fromLatin1(c.contentType));
    if (c.contTransEncoding)
        writePortwaySetting(QStringLiteral("ContTransEncoding"), QString::fromLatin1(c.contTransEncoding));
    RecordingHandler h;
    QString id = QStringLiteral("ID"), content = c.content, subject = QStringLiteral("S"), body = c.body;
    ASSERT_TRUE(h.handler->WriteGWItem("", "S", id, content, "a@x", "", "b@x", subject, body, c.direction));
    EXPECT_EQ(content, c.wantContent) << c.what;
    EXPECT_EQ(body, c.wantBody) << c.what;
    // Positions follow the SMS_WriteGWItem list above: index 3 is Content and index 8 is Body.
    // Inserting a parameter before either one shifts these indexes.
    const SPParameters& p = h.access->calls.at(0).params;
    EXPECT_EQ(p[3].value.toString(), c.wantContent);
    EXPECT_EQ(p[8].value.toString(), c.wantBody);
    // Encoding can change the length, so the size must be taken afterwards. "Price €5" has 8
    // characters, but as iso-8859-1 it becomes "Price EUR5" with 10, and the size sent is 11.
    EXPECT_EQ(p[8].size, c.wantBody.size() + 1) << "the size follows the final body";
}

// The euro sign exists in Windows-1252 but not in iso-8859-1, which makes it the character that
// tells the two charsets apart in the cases below.
const QString kEuro = QString(QChar(0x20AC));

// By these cases ContentType 0 gives Windows-1252, 1 iso-8859-1 and 2 utf-8, while
// ContTransEncoding 1 gives quoted-printable and 2 base64; other numbers act like 0. Text the
// chosen charset lacks moves the whole body to utf-8. An 8-bit utf-8 body holds one character per
// octet, read as Windows-1252: "é" becomes the two characters for C3 A9. Quoted-printable lines
// carry 75 characters plus "=", so 999 letters make 13 full lines (975) and a rest of 24.
INSTANTIATE_TEST_SUITE_P(
    Cases, GWContentRules,
    ::testing::Values(
        ContentCase{"settings missing: 8-bit text says so", nullptr, nullptr, "O", "Windows-1252", "Price " + kEuro + "5",
                    "text/plain; charset=\"Windows-1252\"\r\nContent-Transfer-Encoding: 8bit", "Price " + kEuro + "5"},
        ContentCase{"7-bit text needs no encoding; lone LF and CR become CR LF", "0", "0", "O", "Windows-1252",
                    "one\ntwo\rthree\r\n", "text/plain; charset=\"Windows-1252\"", "one\r\ntwo\r\nthree\r\n"},
        ContentCase{"unicode as 8-bit utf-8", "0", "0", "O", "Unicode", QString::fromUtf8("\xc3\xa9"),
                    "text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: 8bit", QString::fromLatin1("\xc3\xa9")},
        ContentCase{"a line over 998 octets goes quoted-printable", "0", "0", "O", "Windows-1252",
                    QString(999, QLatin1Char('a')),
                    "text/plain; charset=\"Windows-1252\"\r\nContent-Transfer-Encoding: quoted-printable",
                    QString(75, QLatin1Char('a')).append(QStringLiteral("=\r\n")).repeated(13) + QString(24, QLatin1Char('a'))},
        ContentCase{"a NUL goes quoted-printable", "0", "0", "O", "Unicode", QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
                    "text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable", "a=00b"},
        ContentCase{"998 octets still go as they are", "0", "0", "O", "Windows-1252", QString(998, QLatin1Char('a')),
                    "text/plain; charset=\"Windows-1252\"", QString(998, QLatin1Char('a'))},
        ContentCase{"iso-8859-1 spells the euro out", "1", "0", "O", "Windows-1252", "Price " + kEuro + "5",
                    "text/plain; charset=\"iso-8859-1\"", "Price EUR5"},
        ContentCase{"unicode as base64 of utf-8", "0", "2", "O", "Unicode", QString::fromUtf8("\xc3\xa9"),
                    "text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: base64", "w6k="},
        ContentCase{"utf-8 then quoted-printable", "2", "1", "O", "Windows-1252", QString::fromUtf8("\xc3\xa9=1"),
                    "text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable", "=C3=A9=3D1"},
        ContentCase{"Greek GSM letters go as utf-8, not as \"?\"", "0", "0", "O", "Windows-1252",
                    QString::fromUtf8("\xce\xa9 caf\xc3\xa9"),
                    "text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: 8bit",
                    windows1252::toUnicode("\xce\xa9 caf\xc3\xa9")},
        ContentCase{"text iso-8859-1 lacks goes as utf-8, its euro kept", "1", "0", "O", "Windows-1252",
                    QString::fromUtf8("\xce\x94 ") + kEuro, "text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: 8bit",
                    windows1252::toUnicode("\xce\x94 \xe2\x82\xac")},
        ContentCase{"Greek as utf-8 then quoted-printable", "0", "1", "O", "Windows-1252", QString::fromUtf8("\xce\xa3"),
                    "text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable", "=CE=A3"},
        ContentCase{"another number keeps Windows-1252", "7", "9", "O", "Windows-1252", "x",
                    "text/plain; charset=\"Windows-1252\"", "x"},
        ContentCase{"inbound passes unchanged and reads no setting", "not a number", "2", "I", "Unicode",
                    QString::fromUtf8("\xc3\xa9"), "Unicode", QString::fromUtf8("\xc3\xa9")}));

// For outbound Windows-1252 text a ContentType that is not numeric stops the write before any
// procedure is called: the method logs one event and returns False instead of falling back to a
// default charset.
TEST(GWContentRulesFailure, ContentTypeThatIsNoNumberFailsTheWrite)
{
    TempHome home;
    writePortwaySetting(QStringLiteral("ContentType"), QStringLiteral("abc"));
    RecordingHandler h;
    QString id = QStringLiteral("ID"), content = QStringLiteral("Windows-1252"), subject, body = QStringLiteral("b");
    EXPECT_FALSE(h.handler->WriteGWItem("", "S", id, content, "a@x", "", "b@x", subject, body, "O"));
    EXPECT_TRUE(h.access->calls.isEmpty()) << "nothing is written";
    ASSERT_EQ(h.log->events.size(), 1);
    EXPECT_TRUE(h.log->events[0].message.startsWith(
        QStringLiteral("Unable to add Gateway item due to a database error: [")));
    // Unicode content does not look at ContentType.
    content = QStringLiteral("Unicode");
    // The bad setting is still in place, so this success shows that Unicode content takes another
    // path, one that goes to utf-8 without consulting ContentType.
    EXPECT_TRUE(h.handler->WriteGWItem("", "S", id, content, "a@x", "", "b@x", subject, body, "O"));
}

// ---- On the databases ---------------------------------------------------------

class GWQueueTest : public DatabaseTest {
protected:
    // Queues one item and returns its key. The check is an EXPECT because an ASSERT cannot be used
    // in a function that returns a value; after a failed write the key returned would be that of
    // an earlier item.
    QString write(DataHandler& dh, const QString& direction, const QString& to)
    {
        QString id = "MID-" + to, content = QStringLiteral("Unicode"), subject = "About " + to,
                body = QStringLiteral("body");
        EXPECT_TRUE(dh.WriteGWItem("Mon, 6 May 2024 10:00:00 +1200", "Portway", id, content, "from@x", "From", to,
                                   subject, body, direction, "", "0"));
        // Takes the highest key as that of the row just written, which holds while keys ascend and
        // nothing else writes to the table in between.
        return scalar(QStringLiteral("SELECT MAX(GWQID) FROM GWQueue")).toString();
    }

    // Collects the keys in the record set's own order, so comparisons with it also check the
    // sorting. It leaves the cursor past the last row: call MoveFirst before reading fields from
    // the same record set.
    static QStringList keys(const RecordSetPtr& rs)
    {
        QStringList out;
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
            out << rs->Field(QStringLiteral("GWQID")).toString();
        return out;
    }
};

// Sends an id and a subject of 300 characters and expects 255 of each, both in the row and in the
// caller's variables. The item is inbound, so its content reads back as given, not as a built
// header.
TEST_P(GWQueueTest, WrittenItemReadsBackCut)
{
    auto dh = makeHandler();
    QString id(300, u'i'), content = QStringLiteral("Windows-1252"), subject(300, u's'), body = QStringLiteral("b");
    ASSERT_TRUE(dh->WriteGWItem("Mon, 6 May 2024 10:00:00 +1200", "Portway", id, content, "from@x", "From",
                                "to@x", subject, body, "I", "", "0"));
    EXPECT_EQ(subject, QString(255, u's')) << "the caller's subject is cut too";
    EXPECT_EQ(id.size(), 255);
    const QString key = scalar(QStringLiteral("SELECT GWQID FROM GWQueue")).toString();
    const RecordSetPtr rs = dh->GetGWItem(key);
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(text(rs, "Subject"), QString(255, u's'));
    EXPECT_EQ(text(rs, "MessageID"), QString(255, u'i'));
    EXPECT_EQ(text(rs, "DTReceived"), QStringLiteral("Mon, 6 May 2024 10:00:00 +1200"));
    EXPECT_EQ(text(rs, "Content"), QStringLiteral("Windows-1252"));
    EXPECT_EQ(text(rs, "StatusName"), QStringLiteral("Pending"));
    EXPECT_EQ(text(rs, "Transport"), QStringLiteral("0"));
    // A new item has no time of a last try; the retry test below sees the field filled once tries
    // have been recorded.
    EXPECT_EQ(text(rs, "LastTry"), QStringLiteral("<null>"));
    // An unknown key is not an error: the result simply has no rows.
    EXPECT_EQ(dh->GetGWItem("12345")->RecordCount(), 0);
}

// Follows four items through the queue. The row counts go from 4 to 3 when the dead item is purged
// and to 2 when the inbound one is removed, leaving the fine and the held item.
TEST_P(GWQueueTest, RetriesEndInDeathAndPurgeTakesOnlyTheDead)
{
    auto dh = makeHandler();
    EventRecorder log(*dh);
    const QString fine = write(*dh, "O", "a@x");
    const QString doomed = write(*dh, "O", "b@x");
    const QString held = write(*dh, "O", "c@x");
    const QString inbound = write(*dh, "I", "d@x");
    ASSERT_TRUE(dh->SetGWItemStatus(held, "4"));
    // Setting status "2" records a failed try. The fifth one turns the item from retry to dead,
    // with Retries at 5.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(dh->SetGWItemStatus(doomed, "2"));

    RecordSetPtr rs;
    QString direction = QStringLiteral("O");
    ASSERT_TRUE(dh->QueryGWQueue(rs, direction));
    EXPECT_EQ(keys(rs), (QStringList{fine})) << "dead and held items are not due";
    ASSERT_TRUE(dh->GetDeadGWItems(rs, direction));
    EXPECT_EQ(keys(rs), (QStringList{doomed}));
    rs->MoveFirst();
    EXPECT_EQ(text(rs, "FromAddress"), QStringLiteral("from@x"));
    EXPECT_EQ(text(rs, "Retries"), QStringLiteral("5"));
    EXPECT_NE(text(rs, "LastTry"), QStringLiteral("<null>"));

    const RecordSetPtr stats = dh->GetGWQStats("O");
    // The held item is still in the table but does not count as pending, so of three outbound
    // items one is pending and one is dead.
    EXPECT_EQ(text(stats, "Pending"), QStringLiteral("1"));
    EXPECT_EQ(text(stats, "Retry"), QStringLiteral("0"));
    EXPECT_EQ(text(stats, "Dead"), QStringLiteral("1"));
    const RecordSetPtr list = dh->GetGWItems("O");
    ASSERT_EQ(keys(list), (QStringList{fine, doomed, held}));
    list->MoveFirst();
    list->MoveNext();
    // The list gives the status name in its Status field, whereas GetGWItem returns the number
    // there and the name in StatusName.
    EXPECT_EQ(text(list, "Status"), QStringLiteral("Dead"));

    // Purging the other direction first proves that the procedure filters by direction; the dead
    // outbound item must survive it.
    ASSERT_TRUE(dh->PurgeDeadGWItems("I"));
    EXPECT_EQ(rowCount("GWQueue"), 4) << "nothing dead inbound";
    ASSERT_TRUE(dh->PurgeDeadGWItems("O"));
    EXPECT_EQ(rowCount("GWQueue"), 3);
    EXPECT_EQ(dh->GetGWItem(doomed)->RecordCount(), 0);

    // One failed try is enough to count the item under Retry, far from the five that would kill
    // it.
    ASSERT_TRUE(dh->SetGWItemStatus(fine, "2"));
    EXPECT_EQ(text(dh->GetGWQStats("O"), "Retry"), QStringLiteral("1"));
    ASSERT_TRUE(dh->ReviveGWItems("O"));
    ASSERT_TRUE(dh->QueryGWQueue(rs, direction));
    // Reviving brings back the retried item alone. The held one stays out of the due list.
    EXPECT_EQ(keys(rs), (QStringList{fine}));

    EXPECT_EQ(dh->UpdateGWToAddress(inbound, "e@x;f@x"), QVariant(true));
    EXPECT_EQ(text(dh->GetGWItem(inbound), "ToAddress"), QStringLiteral("e@x;f@x"));
    EXPECT_TRUE(dh->RemoveGWItem(inbound));
    EXPECT_EQ(rowCount("GWQueue"), 2);
    EXPECT_TRUE(log.events.isEmpty());
}

// Each stored mail prunes the seen keys older than 14 days, the ten oldest
// at most; younger keys stay, and a mail sent again within them is not
// stored twice.
TEST_P(GWQueueTest, StoredMailPrunesTheOldestSeenKeysTenAtATime)
{
    auto dh = makeHandler();
    const QDateTime now = QDateTime::currentDateTime();
    // Goes back the given number of days and then forward by some seconds, which gives the old
    // keys distinct times: old00 is the oldest and old11 the youngest.
    auto stamp = [&](int days, int seconds) {
        return now.addDays(-days).addSecs(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    for (int i = 0; i < 12; ++i)
        exec(QStringLiteral("INSERT INTO GWReceivedIDs (MailKey, Received) VALUES ('old%1', '%2')")
                 .arg(i, 2, 10, QLatin1Char('0'))
                 .arg(stamp(20, i)));
    // At 13 days this key is a day inside the 14-day limit, so it must outlast every store below.
    exec(QStringLiteral("INSERT INTO GWReceivedIDs (MailKey, Received) VALUES ('young', '%1')").arg(stamp(13, 0)));
    // Only the message ID varies between calls, so a repeated ID stands for the same mail sent
    // again and a new ID for another mail.
    auto store = [&](const char* messageID) {
        return dh->StoreReceivedMail("Mon, 6 May 2024 10:00:00 +1200", "127.0.0.1", messageID, "text/plain", "a@x",
                                     "A", "b@x", "S", "hello");
    };
    auto keysWhere = [&](const char* condition) {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM GWReceivedIDs WHERE ") + QLatin1String(condition)).toInt();
    };
    auto oldKeys = [&] { return keysWhere("MailKey LIKE 'old%'"); };

    ASSERT_TRUE(store("<one@x>"));
    // Twelve old keys less the ten removed by one store leaves two.
    EXPECT_EQ(oldKeys(), 2);
    EXPECT_EQ(keysWhere("MailKey IN ('old10', 'old11')"), 2) << "the oldest go first";
    // The repeat still reports success and still prunes, taking the last two old keys, although it
    // adds no row to the queue.
    ASSERT_TRUE(store("<one@x>"));
    EXPECT_EQ(oldKeys(), 0);
    EXPECT_EQ(keysWhere("MailKey = 'young'"), 1);
    EXPECT_EQ(rowCount("GWQueue"), 1) << "the mail sent again is stored once";
    ASSERT_TRUE(store("<two@x>"));
    EXPECT_EQ(rowCount("GWQueue"), 2);
    EXPECT_EQ(rowCount("GWReceivedIDs"), 3) << "the young key and the two mails' keys";
}

// A status that is not numeric must fail with a log entry and leave the item as it was, with
// status 0 and no retry counted.
TEST_P(GWQueueTest, StatusThatIsNoNumberIsRefused)
{
    auto dh = makeHandler();
    EventRecorder log(*dh);
    const QString key = write(*dh, "O", "a@x");
    EXPECT_FALSE(dh->SetGWItemStatus(key, "sent"));
    ASSERT_EQ(log.events.size(), 1);
    EXPECT_TRUE(log.events[0].message.startsWith(
        QStringLiteral("Unable to change GW item status due to a database error: [")));
    // A key that is no number finds no item (SQLite) or is refused
    // (PostgreSQL); either way nothing changes.
    const bool done = dh->SetGWItemStatus("one", "2");
    // One event is already there from the refused status. If the second call succeeds the count
    // stays at 1; if it is refused, its own message makes 2.
    EXPECT_EQ(log.events.size(), done ? 1 : 2);
    EXPECT_EQ(text(dh->GetGWItem(key), "Status"), QStringLiteral("0"));
    EXPECT_EQ(text(dh->GetGWItem(key), "Retries"), QStringLiteral("0"));
}

// Checks that the encoded form, not the caller's original text, is what reaches the table, and
// that header and body survive storage unchanged. ContentType is left unset because Unicode
// content does not need it.
TEST_P(GWQueueTest, OutboundBodyIsStoredEncoded)
{
    writePortwaySetting(QStringLiteral("ContTransEncoding"), QStringLiteral("2"));
    auto dh = makeHandler();
    QString id = QStringLiteral("ID"), content = QStringLiteral("Unicode"), subject,
            body = QStringLiteral("Привет");
    ASSERT_TRUE(dh->WriteGWItem("", "S", id, content, "a@x", "", "b@x", subject, body, "O"));
    const RecordSetPtr rs = dh->GetGWItem(scalar(QStringLiteral("SELECT GWQID FROM GWQueue")).toString());
    EXPECT_EQ(text(rs, "Content"), QStringLiteral("text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: base64"));
    // Decoding before comparing checks the octets rather than the base64 layout: the six Cyrillic
    // letters are 12 octets in utf-8.
    EXPECT_EQ(QByteArray::fromBase64(text(rs, "Body").toLatin1()), QStringLiteral("Привет").toUtf8());
}

// The TEST_P bodies above run only through this instantiation, which supplies the database each
// one works on.
TESSEL_ON_BOTH_DATABASES(GWQueueTest);

} // namespace
} // namespace tessel::test
