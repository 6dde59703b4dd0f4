// SMS queue and segment cache: the parameter lists the methods send, and the
// procedures on SQLite and PostgreSQL.
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "common/data/recordedhandler.h"
#include "platform/data/procedurecatalogue.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

// Name, type and size of one parameter as a method sends it.
struct Shape {
    const char* name;
    qint32 type;
    // The declared size, not the length of the value: an Int parameter such as SMSQID has 4, while
    // for Body it grows with the text.
    qint32 size;
};

using RecordingHandler = RecordedHandler<>;

// Checks the procedure name, the command type and then the parameters by position, so a changed
// order fails as surely as a changed type. The fatal check on the count guards the indexing in the
// loop; it leaves only this helper, and the calling test goes on.
void expectShapes(const RecordingDataAccess::Call& call, const char* procedure, std::initializer_list<Shape> want)
{
    EXPECT_EQ(call.procedure, QLatin1String(procedure));
    EXPECT_EQ(call.commandType, 4);
    ASSERT_EQ(call.params.size(), qsizetype(want.size())) << procedure;
    qsizetype i = 0;
    for (const Shape& s : want) {
        // The index moves on before the messages are built, so the number printed with a wrong
        // name counts from one.
        const SPParameter& p = call.params[i++];
        EXPECT_EQ(p.name, QLatin1String(s.name)) << procedure << " #" << i;
        EXPECT_EQ(p.type, s.type) << procedure << " " << s.name;
        EXPECT_EQ(p.size, s.size) << procedure << " " << s.name;
    }
}

// The recorded calls show what the method would send, without a database. Ten arguments are given
// but fourteen parameters must appear, so omitted arguments still have to be declared with their
// defaults.
TEST(SMSQueueParams, WriteSMSItemOrderTypesAndDateRule)
{
    RecordingHandler h;
    EXPECT_TRUE(h.handler->WriteSMSItem(QString(), "COM1", "M1", QVariant(QStringLiteral("Unicode")), "6421", "Ann",
                                        "6422;6423", "Subj", "héllo", "O"));
    ASSERT_EQ(h.access->calls.size(), 1);
    const auto& call = h.access->calls[0];
    // The body is declared one longer than its text: five characters in the accented word give 6.
    // An empty date goes as type 200 with size 1, the form that a filled date must not have.
    expectShapes(call, "SMS_WriteSMSItem",
                 {{"DTReceived", 200, 1}, {"Source", 200, 255}, {"MessageID", 200, 255}, {"DataCoding", 200, 255},
                  {"Content", 200, 255}, {"FromAddress", 200, 255}, {"FromName", 200, 255},
                  {"ToAddress", 200, 4096}, {"Subject", 200, 255}, {"Body", 203, 6}, {"RawData", 200, 255},
                  {"Direction", 129, 1}, {"Connector", 2, 2}, {"SendDT", 200, 1}});
    EXPECT_EQ(call.params[0].value.toString(), QString());
    // The fourth argument lands in Content, not in DataCoding, which is the parameter before it.
    // Argument order and parameter order differ here, so a swap of the two would pass the shape
    // check and only show in the values.
    EXPECT_EQ(call.params[4].value.toString(), QStringLiteral("Unicode"));
    EXPECT_EQ(call.params[9].value.toString(), QStringLiteral("héllo"));
    EXPECT_EQ(call.params[13].value.toString(), QString());

    // The same method with both dates filled: DTReceived and SendDT change from type 200, size 1
    // to type 7, and DTReceived then has size 8. The empty body shows the length rule at its lower
    // end, 0 + 1 = 1.
    h.handler->WriteSMSItem("2024-05-01 10:00:00", "", "", QVariant(), "", "", "", "", "", "I", "", "1", "",
                            "2024-05-01 10:05:00");
    const auto& dated = h.access->calls[1];
    EXPECT_EQ(dated.params[0].type, 7);
    EXPECT_EQ(dated.params[0].size, 8);
    EXPECT_EQ(dated.params[0].value.toString(), QStringLiteral("2024-05-01 10:00:00"));
    EXPECT_EQ(dated.params[9].size, 1) << "an empty body is declared with size 1";
    EXPECT_EQ(dated.params[13].type, 7);
}

// Makes one call of each method and then checks the recorded calls by index, so the order of the
// calls here and of the checks below must stay the same. A call added in the middle shifts every
// index after it.
TEST(SMSQueueParams, OtherMethodsSendTheirFamilyLists)
{
    RecordingHandler h;
    DataHandler& dh = *h.handler;
    dh.WriteSMSSegment("2024-05-01 10:00:00", "COM1", "M", "7-bit GSM", "Windows-1252", "6421", "", "H", "5", "2",
                       "1", "abc", "", "I", "1", "8");
    dh.UpdateSMSSegment("7", "6422", "joined", "0", "0");
    dh.GetSMSSegments("0", "0", "H");
    dh.RemoveSMSSegments("3");
    dh.GetSMSItem("7");
    dh.GetSMSItems("O");
    dh.GetSMSItemData("7", "0", "");
    dh.RemoveSMSItem("7");
    dh.SetSMSItemStatus("7", "2");
    // The scans hand back both their rows and the direction they used through references, so these
    // variables carry values from one call to the next.
    RecordSetPtr rs;
    QString direction;
    dh.QuerySMSQueue(rs, direction);
    dh.GetSMSQStats("I");
    dh.ReviveSMSItems("O");
    dh.UpdateSMSToAddress("7", "6422");
    // The direction is already O here, filled in by the queue scan above. The third argument is
    // accepted but not sent: the recorded call has Direction as its single parameter.
    dh.GetDeadSMSItems(rs, direction, "60");
    // A fresh empty variable is needed because the other one now holds O, and the inbound default
    // of this method shows only when no direction is given.
    QString staleDirection;
    dh.GetStaleSMSSegments(rs, staleDirection, "360");

    const auto& c = h.access->calls;
    ASSERT_EQ(c.size(), 15);
    // The sizes are those of the segment procedure, not of WriteSMSItem: DataCoding has 50 instead
    // of 255 and ToAddress 4000 instead of 4096. The body rule is the same, so the three letters
    // of abc give 4.
    expectShapes(c[0], "SMS_WriteSMSSegment",
                 {{"DTReceived", 7, 8}, {"Source", 200, 255}, {"MessageID", 200, 255}, {"DataCoding", 200, 50},
                  {"Content", 200, 255}, {"FromAddress", 200, 255}, {"ToAddress", 200, 4000},
                  {"SegmentHash", 129, 32}, {"SegmentReference", 2, 2}, {"SegmentCount", 2, 2},
                  {"SegmentNumber", 2, 2}, {"Body", 203, 4}, {"RawData", 200, 255}, {"Direction", 129, 1},
                  {"Connector", 2, 2}, {"Status", 2, 2}});
    // The six letters of the joined text give a body size of 7, one more than its length, as in
    // the write methods.
    expectShapes(c[1], "SMS_UpdateSMSSegment",
                 {{"SMSQID", 3, 4}, {"ToAddress", 200, 4000}, {"Body", 203, 7}, {"Segment", 2, 2}, {"Status", 2, 2}});
    expectShapes(c[2], "SMS_GetSMSSegments", {{"SegCacheID", 3, 4}, {"SMSQID", 3, 4}, {"SegmentHash", 129, 32}});
    expectShapes(c[3], "SMS_RemoveSMSSegments", {{"SegCacheID", 3, 4}, {"SMSQID", 3, 4}, {"SegmentHash", 129, 32}});
    EXPECT_EQ(c[3].params[1].value.toString(), QString()) << "an omitted key is the empty text";
    expectShapes(c[4], "SMS_GetSMSItem", {{"SMSQID", 3, 4}});
    expectShapes(c[5], "SMS_GetSMSItems", {{"Direction", 129, 1}});
    expectShapes(c[6], "SMS_GetSMSItemData", {{"SMSQID", 3, 4}, {"SegCacheID", 3, 4}, {"SegmentHash", 129, 32}});
    expectShapes(c[7], "SMS_RemoveSMSItem", {{"ItemID", 3, 4}});
    // Two arguments were given and five parameters are sent. The omitted send date takes the empty
    // form, type 200 with size 1, as in WriteSMSItem.
    expectShapes(c[8], "SMS_SetSMSItemStatus",
                 {{"ItemID", 3, 4}, {"Status", 2, 2}, {"SendDT", 200, 1}, {"LastError", 2, 2}, {"Subject", 200, 255}});
    expectShapes(c[9], "SMS_QuerySMSQueue", {{"Direction", 129, 1}});
    EXPECT_EQ(direction, QStringLiteral("O")) << "an empty direction scans the outbound queue";
    EXPECT_EQ(c[9].params[0].value.toString(), QStringLiteral("O"));
    expectShapes(c[10], "SMS_GetSMSQStats", {{"Direction", 129, 1}});
    expectShapes(c[11], "SMS_ReviveSMSItems", {{"Direction", 129, 1}});
    expectShapes(c[12], "SMS_UpdateSMSToAddress", {{"ItemID", 3, 4}, {"ToAddress", 200, 4000}});
    expectShapes(c[13], "SMS_GetDeadSMSItems", {{"Direction", 129, 1}});
    // Unlike the read of dead items, this one does send its time limit, as a second parameter
    // after the direction.
    expectShapes(c[14], "SMS_GetStaleSMSSegments", {{"Direction", 129, 1}, {"ItemTimeOut", 3, 4}});
    EXPECT_EQ(staleDirection, QStringLiteral("I")) << "an empty direction scans the inbound cache";
    EXPECT_TRUE(h.log->events.isEmpty());
}

// The handler's methods report a database error in one of two ways. Trapped ones log an event and
// return false or an unopened set; untrapped ones let the ComError through and log nothing.
// Callers depend on which is which, so moving a method from one group to the other breaks them.
TEST(SMSQueueParams, TrappedAndUntrappedFailures)
{
    RecordingHandler h;
    // The failure stays set for the whole test, so each call below meets the same error and only
    // the method's own handling differs.
    h.access->failure = ComError(error::GenericFailure, QStringLiteral("SQLite"), QStringLiteral("database is locked"));
    DataHandler& dh = *h.handler;

    const RecordSetPtr item = dh.GetSMSItem("1");
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->IsOpen()) << "a failed trapped reader hands back an unopened set";
    ASSERT_EQ(h.log->events.size(), 1);
    // The event text is the method's own sentence followed by the source, the signed decimal error
    // number and the description in square brackets.
    EXPECT_EQ(h.log->events[0].message, QStringLiteral("Unable to retrieve SMS item due to a database error: "
                                                       "[SQLite: -2147467259. database is locked]"));
    EXPECT_EQ(h.log->events[0].messageType, 7);

    EXPECT_FALSE(dh.WriteSMSItem("", "", "", QVariant(), "", "", "6421", "", "x", "O"));
    EXPECT_FALSE(dh.ReviveSMSItems("O"));
    ASSERT_EQ(h.log->events.size(), 3);
    EXPECT_TRUE(h.log->events[1].message.startsWith(QStringLiteral("Unable to add SMS item due to a database error: [")));
    EXPECT_TRUE(h.log->events[2].message.startsWith(u'[')) << "ReviveSMSItems reports with an empty message";

    // The scan is given a set that already exists, to show that a failed scan does not leave the
    // caller with the old set: what comes back is still an object, but not open.
    RecordSetPtr scan = std::make_shared<RecordSet>(QStringList{QStringLiteral("x")}, QList<QVariantList>{});
    QString direction = QStringLiteral("O");
    EXPECT_FALSE(dh.QuerySMSQueue(scan, direction));
    ASSERT_TRUE(scan);
    EXPECT_FALSE(scan->IsOpen());

    EXPECT_THROW(dh.GetSMSItems("O"), ComError);
    EXPECT_THROW(dh.GetSMSItemData("1"), ComError);
    EXPECT_THROW(dh.GetSMSSegments("0", "1"), ComError);
    EXPECT_THROW(dh.GetSMSQStats("O"), ComError);
    // The three events from before plus the one of the failed queue scan make four; the four
    // throwing readers in between must not add to them.
    EXPECT_EQ(h.log->events.size(), 4) << "untrapped readers raise no event";
}

// ---- On the databases ---------------------------------------------------------

class SMSQueueTest : public DatabaseTest {
protected:
    // Writes an outbound item and returns its key.
    QString writeOutbound(DataHandler& dh, const QString& to, const QString& sendDT = QString())
    {
        // This check is not a fatal one because GoogleTest allows fatal assertions only in
        // functions that return void. The recipient is built into the message identifier and the
        // body, so item 4 can be recognised later by MSG4.
        EXPECT_TRUE(dh.WriteSMSItem("", "Pallor", "MSG" + to, QVariant(QStringLiteral("Windows-1252")), "me@x",
                                    "Me", to, "", "text for " + to, "O", "", "0", "", sendDT));
        // The highest key is that of the row just written, as long as nothing else writes to the
        // queue between the two statements.
        return scalar(QStringLiteral("SELECT MAX(SMSQID) FROM SMSQueue")).toString();
    }

    // Writes one part of a longer message as inbound with status 8. Only part 1 carries a
    // ToAddress. The message identifier joins PART, the hash and the part number, so HASH1 with
    // number 1 becomes PARTHASH11.
    QString writeSegment(DataHandler& dh, const QString& hash, int number, int count, const QString& body,
                         const QString& received = QStringLiteral("2024-05-01 10:00:00"))
    {
        EXPECT_TRUE(dh.WriteSMSSegment(received, "COM1", QStringLiteral("PART%1%2").arg(hash).arg(number),
                                       "7-bit GSM", "Windows-1252", "6421", number == 1 ? "REPLYTO" : "", hash,
                                       "12", QString::number(count), QString::number(number), body, "", "I", "1",
                                       "8"));
        // The key returned is that of the queue row; the cache row has a key of its own,
        // SegCacheID, which tests read from the record set when they need it.
        return scalar(QStringLiteral("SELECT MAX(SMSQID) FROM SMSQueue")).toString();
    }
};

// Callers read these columns by name and the key by position, so the test pins both. It also
// checks that text outside Latin-1 survives the way through the procedure and back.
TEST_P(SMSQueueTest, WrittenItemReadsBackWithTheColumnsCallersRead)
{
    auto dh = makeHandler();
    EventRecorder log(*dh);
    ASSERT_TRUE(dh->WriteSMSItem("2024-05-01 10:00:00", "COM1", "ABC", QVariant(QStringLiteral("Unicode")), "6421",
                                 "", "", "", QStringLiteral("Привет ☺ €"), "I", "", "1", "UCS2 16-Bit", ""));
    const QString id = scalar(QStringLiteral("SELECT SMSQID FROM SMSQueue")).toString();

    const RecordSetPtr rs = dh->GetSMSItem(id);
    ASSERT_TRUE(rs->IsOpen());
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->Field(0).toString(), id) << "the key comes first";
    EXPECT_EQ(text(rs, "DTReceived"), QStringLiteral("2024-05-01 10:00:00"));
    // The text helper shows a database null as this marker, which keeps a missing date apart from
    // an empty string.
    EXPECT_EQ(text(rs, "SendDT"), QStringLiteral("<null>")) << "an empty date is no date";
    EXPECT_EQ(text(rs, "Body"), QStringLiteral("Привет ☺ €"));
    EXPECT_EQ(text(rs, "Content"), QStringLiteral("Unicode"));
    EXPECT_EQ(text(rs, "DataCoding"), QStringLiteral("UCS2 16-Bit"));
    EXPECT_EQ(text(rs, "Status"), QStringLiteral("0"));
    EXPECT_EQ(text(rs, "StatusName"), QStringLiteral("Pending"));
    EXPECT_EQ(text(rs, "Retries"), QStringLiteral("0"));
    EXPECT_EQ(text(rs, "Connector"), QStringLiteral("1"));
    EXPECT_EQ(text(rs, "ECL"), QStringLiteral("0"));
    EXPECT_TRUE(QDateTime::fromString(text(rs, "Created"), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());

    // The two reads use the same column name differently. GetSMSItem gives Status as the number
    // and StatusName as the text, while the list gives Status as the text and StatusCode as the
    // number.
    const RecordSetPtr list = dh->GetSMSItems("I");
    ASSERT_EQ(list->RecordCount(), 1);
    EXPECT_EQ(text(list, "Status"), QStringLiteral("Pending")) << "the list shows the status as text";
    EXPECT_EQ(text(list, "StatusCode"), QStringLiteral("0"));
    EXPECT_EQ(text(list, "Segment"), QStringLiteral("0"));
    EXPECT_EQ(dh->GetSMSItems("O")->RecordCount(), 0);

    // The phone adaptor passes no connector at all.
    EXPECT_TRUE(dh->WriteSMSItem("", "Phone", "P1", QVariant(), "6421", "", "", "", "x", "I"));
    // An omitted connector must be stored as null, not as 0: an invalid variant is what a null
    // field reads as, and 0 is a connector value that other calls here pass.
    EXPECT_EQ(dh->GetSMSItem(scalar("SELECT MAX(SMSQID) FROM SMSQueue").toString())->Field("Connector").isValid(),
              false);
    EXPECT_TRUE(log.events.isEmpty());
}

// Each case spoils one field and keeps the others usable, so a refusal can be put down to that
// field. The handler must turn each refusal into a false result and one event.
TEST_P(SMSQueueTest, BadInputIsRefusedAndNothingIsWritten)
{
    auto dh = makeHandler();
    EventRecorder log(*dh);
    struct Case {
        const char* what;
        QString direction;
        QString toAddress;
        QString connector;
        QString received;
    };
    // The recipient list is 4097 characters long, one more than the 4096 that WriteSMSItem
    // declares for ToAddress. It has to be refused rather than cut, as a cut list could end in
    // half a number.
    const Case cases[] = {
        {"unknown direction letter", "X", "6421", "0", ""},
        {"recipient list longer than its size", "O", QString(4097, u'1'), "0", ""},
        {"connector that is no number", "O", "6421", "one", ""},
        {"date that is no date", "O", "6421", "0", "yesterday"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(dh->WriteSMSItem(c.received, "S", "M", QVariant(), "6400", "", c.toAddress, "", "b",
                                      c.direction, "", c.connector))
            << c.what;
    }
    // This counts the whole table, so the test depends on starting with an empty queue, as the
    // other counting tests in this file do.
    EXPECT_EQ(rowCount("SMSQueue"), 0);
    ASSERT_EQ(log.events.size(), qsizetype(std::size(cases)));
    for (const LoggedEvent& e : log.events)
        EXPECT_TRUE(e.message.startsWith(QStringLiteral("Unable to add SMS item due to a database error: ["))) << e.message.toStdString();

    EXPECT_FALSE(dh->RemoveSMSItem("abc")) << "a key that is no number";
    // An unknown key is not an error: the set is open and has no rows. A failed read gives an
    // unopened set instead, so callers have to tell the two apart with IsOpen.
    const RecordSetPtr missing = dh->GetSMSItem("999");
    ASSERT_TRUE(missing->IsOpen());
    EXPECT_EQ(missing->RecordCount(), 0);
    EXPECT_TRUE(dh->RemoveSMSItem("999")) << "removing a missing row is no failure";
}

// Follows a two-part message through its whole life: both parts are stored, read back by hash,
// joined into the first item and then taken out of the cache. The steps build on each other, so
// their order matters.
TEST_P(SMSQueueTest, SegmentIsStoredAsWaitingItemAndCacheRowTogether)
{
    auto dh = makeHandler();
    const QString first = writeSegment(*dh, "HASH1", 1, 2, "Hello ");
    const QString second = writeSegment(*dh, "HASH1", 2, 2, "world");
    EXPECT_EQ(rowCount("SMSQueue"), 2);
    EXPECT_EQ(rowCount("SMSSegmentCache"), 2);

    // The reassembly's read: one row per cached part, first column the item.
    RecordSetPtr parts = dh->GetSMSItemData("0", "0", "HASH1");
    ASSERT_EQ(parts->RecordCount(), 2);
    // The parts are sorted here by number, because the reassembly needs them in order and the test
    // does not rely on the order the procedure gives. The cursor is then set to the first row of
    // the sorted set.
    parts->SetSort(QStringLiteral("SegmentNumber ASC"));
    parts->MoveFirst();
    EXPECT_EQ(parts->Field(0).toString(), first);
    EXPECT_EQ(text(parts, "SegmentNumber"), QStringLiteral("1"));
    EXPECT_EQ(text(parts, "SegmentCount"), QStringLiteral("2"));
    EXPECT_EQ(text(parts, "MessageID"), QStringLiteral("PARTHASH11"));
    EXPECT_EQ(text(parts, "ToAddress"), QStringLiteral("REPLYTO"));
    EXPECT_EQ(text(parts, "Body"), QStringLiteral("Hello "));
    // The cache key is kept now because the cursor moves on, and the removal by key further down
    // needs it.
    const QString firstCache = text(parts, "SegCacheID");
    parts->MoveNext();
    EXPECT_EQ(parts->Field(0).toString(), second);
    EXPECT_EQ(text(parts, "Body"), QStringLiteral("world"));

    // The viewer's read of one inbound item: the item with its segment values.
    const RecordSetPtr item = dh->GetSMSItemData(second, "0", "");
    // The same method selects by whichever key is filled. With the hash alone it gave both parts;
    // with the item key, a cache key of 0 and an empty hash it gives the one item.
    ASSERT_EQ(item->RecordCount(), 1);
    EXPECT_EQ(text(item, "Status"), QStringLiteral("8"));
    EXPECT_EQ(text(item, "StatusName"), QStringLiteral("Segment"));
    EXPECT_EQ(text(item, "SegmentHash"), QStringLiteral("HASH1"));
    EXPECT_EQ(text(item, "SegmentReference"), QStringLiteral("12"));
    EXPECT_EQ(text(item, "DTReceived"), QStringLiteral("2024-05-01 10:00:00"));
    EXPECT_EQ(text(item, "Segment"), QStringLiteral("1")) << "a waiting part is marked as a part";

    const RecordSetPtr stats = dh->GetSMSQStats("I");
    // A waiting part counts as a segment and not as pending, so the two parts give 2 and 0.
    // Otherwise half messages would look like finished ones in the statistics.
    EXPECT_EQ(text(stats, "Segments"), QStringLiteral("2"));
    EXPECT_EQ(text(stats, "Pending"), QStringLiteral("0"));

    // What the reassembly then writes.
    EXPECT_TRUE(dh->UpdateSMSSegment(first, "REPLYTO", "Hello world", "0", "0"));
    // The second part keeps its queue row but stays marked with Segment 1, while the first,
    // updated with Segment 0 and Status 0, becomes an ordinary pending item with the joined text.
    EXPECT_TRUE(dh->UpdateSMSSegment(second, "PARTHASH11", "Processed SMS message segment 2/2", "1", "0"));
    EXPECT_TRUE(dh->RemoveSMSSegments(firstCache, "0", ""));
    // The first removal took one row by its cache key; this one takes what is left under the hash.
    // Both forms have to work for the cache to end up empty.
    EXPECT_TRUE(dh->RemoveSMSSegments("0", "0", "HASH1"));
    EXPECT_EQ(rowCount("SMSSegmentCache"), 0);
    const RecordSetPtr joined = dh->GetSMSItem(first);
    EXPECT_EQ(text(joined, "Body"), QStringLiteral("Hello world"));
    EXPECT_EQ(text(joined, "Segment"), QStringLiteral("0"));
    EXPECT_EQ(text(joined, "Status"), QStringLiteral("0"));
    // With the cache rows gone, the hash finds nothing, although both queue rows are still there:
    // the lookup by hash depends on the cache.
    EXPECT_EQ(dh->GetSMSItemData("0", "0", "HASH1")->RecordCount(), 0);
}

// Storing a part takes two inserts, one in the queue and one in the cache, and they have to
// succeed or fail as one. A queue row without its cache row could never be joined with the other
// parts.
TEST_P(SMSQueueTest, SegmentWriteThatFailsHalfwayLeavesNothing)
{
    // The cache refuses part 99, after the queue would have taken it.
    if (isSQLite()) {
        // A trigger here and a check constraint on PostgreSQL both refuse the same cache row, so
        // the checks below hold for either database.
        exec(QStringLiteral("CREATE TRIGGER refuse99 BEFORE INSERT ON SMSSegmentCache WHEN NEW.SegmentNumber = 99 "
                            "BEGIN SELECT RAISE(ABORT, 'part refused'); END"));
    } else {
        exec(QStringLiteral("ALTER TABLE SMSSegmentCache ADD CONSTRAINT refuse99 CHECK (SegmentNumber <> 99)"));
    }
    auto dh = makeHandler();
    EventRecorder log(*dh);
    EXPECT_FALSE(dh->WriteSMSSegment("2024-05-01 10:00:00", "COM1", "M", "", "Windows-1252", "6421", "", "H99",
                                     "1", "99", "99", "lost?", "", "I", "1", "8"));
    // The queue insert itself was acceptable, so a count of 0 means that it was undone when the
    // cache refused its row.
    EXPECT_EQ(rowCount("SMSQueue"), 0) << "no waiting item without its cache row";
    EXPECT_EQ(rowCount("SMSSegmentCache"), 0);
    ASSERT_EQ(log.events.size(), 1);
    EXPECT_TRUE(log.events[0].message.startsWith(
        QStringLiteral("Unable to add SMS message segment due to a database error: [")));
}

// The cache row must go with its queue item, or the reassembly would count a part whose text is
// gone. Two parts are written so that the removal can also be seen to spare the other one under
// the same hash.
TEST_P(SMSQueueTest, RemovingAnItemRemovesItsCachedPart)
{
    auto dh = makeHandler();
    const QString id = writeSegment(*dh, "H", 1, 3, "a");
    writeSegment(*dh, "H", 2, 3, "b");
    EXPECT_TRUE(dh->RemoveSMSItem(id));
    EXPECT_EQ(rowCount("SMSSegmentCache"), 1);
    EXPECT_EQ(dh->GetSMSSegments("0", "0", "H")->RecordCount(), 1);
    EXPECT_EQ(dh->GetSMSSegments("0", id, "")->RecordCount(), 0);
}

// Puts items in different states and follows one through its retries until it is dead and then
// revived. The scan, the dead list, the statistics and the item list must agree about it at each
// stage.
TEST_P(SMSQueueTest, ScanReturnsOnlyDueItemsAndRetriesEndInDeath)
{
    auto dh = makeHandler();
    const QString ready = writeOutbound(*dh, "1");
    const QString queued = writeOutbound(*dh, "2");
    // Five minutes ahead is longer than the test should take, so the item does not fall due while
    // it runs. The time is local and in the format that the handler takes for dates.
    const QString later = writeOutbound(*dh, "3", QDateTime::currentDateTime().addSecs(300).toString(
                                                         QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const QString retry = writeOutbound(*dh, "4");
    const QString handedOff = writeOutbound(*dh, "5");
    ASSERT_TRUE(dh->SetSMSItemStatus(queued, "1"));
    // Setting status 2 counts as a retry, so this item has one before the loop below starts.
    ASSERT_TRUE(dh->SetSMSItemStatus(retry, "2", "", "0", ""));
    ASSERT_TRUE(dh->SetSMSItemStatus(handedOff, "7", "", "", "0"));
    // The last argument is the subject. The text 0 must be stored as it is and not be taken for an
    // omitted value.
    EXPECT_EQ(text(dh->GetSMSItem(handedOff), "Subject"), QStringLiteral("0"));

    // Collects the keys from the first row to the end and leaves the cursor past the last row, so
    // a caller has to call MoveFirst before it reads a field again.
    auto keys = [](const RecordSetPtr& rs) {
        QStringList out;
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
            out << rs->Field(QStringLiteral("SMSQID")).toString();
        return out;
    };
    RecordSetPtr rs;
    QString direction = QStringLiteral("O");
    ASSERT_TRUE(dh->QuerySMSQueue(rs, direction));
    EXPECT_EQ(keys(rs), (QStringList{ready, retry}));

    // Each retry counts; the fifth makes the item dead.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(dh->SetSMSItemStatus(retry, "2"));
    // One retry from the setup and four from the loop make five, the limit at which the scan stops
    // offering the item.
    ASSERT_TRUE(dh->QuerySMSQueue(rs, direction));
    EXPECT_EQ(keys(rs), (QStringList{ready}));
    QString deadDirection;
    ASSERT_TRUE(dh->GetDeadSMSItems(rs, deadDirection));
    EXPECT_EQ(deadDirection, QStringLiteral("O"));
    EXPECT_EQ(keys(rs), (QStringList{retry}));
    rs->MoveFirst();
    EXPECT_EQ(text(rs, "Retries"), QStringLiteral("5"));
    EXPECT_EQ(text(rs, "MessageID"), QStringLiteral("MSG4"));

    const RecordSetPtr stats = dh->GetSMSQStats("O");
    // Pending counts the ready item and the one for later, as it does not look at the send date;
    // the scan does, and offers just the first of them. The item that ran out of retries counts as
    // dead and no longer as a retry, hence 0 and 1 below.
    EXPECT_EQ(text(stats, "Pending"), QStringLiteral("2"));
    EXPECT_EQ(text(stats, "Queued"), QStringLiteral("1"));
    EXPECT_EQ(text(stats, "Retry"), QStringLiteral("0"));
    EXPECT_EQ(text(stats, "Dead"), QStringLiteral("1"));
    const RecordSetPtr list = dh->GetSMSItems("O");
    list->SetFilter(QStringLiteral("SMSQID = ") + retry);
    ASSERT_EQ(list->RecordCount(), 1);
    list->MoveFirst();
    // Dead is not a status of its own in the table. The code stays 2, and the text is worked out
    // from that together with the number of retries, so a query on the status alone does not tell
    // dead items from those still to be retried.
    EXPECT_EQ(text(list, "Status"), QStringLiteral("Dead"));
    EXPECT_EQ(text(list, "StatusCode"), QStringLiteral("2"));

    ASSERT_TRUE(dh->ReviveSMSItems("O"));
    ASSERT_TRUE(dh->QuerySMSQueue(rs, direction));
    // Reviving has to make the item due again, not just change its text: the scan offers it once
    // more, in its old place after the ready item.
    EXPECT_EQ(keys(rs), (QStringList{ready, retry}));
    EXPECT_EQ(text(dh->GetSMSQStats("O"), "Dead"), QStringLiteral("0"));

    ASSERT_TRUE(dh->UpdateSMSToAddress(ready, "6499"));
    EXPECT_EQ(text(dh->GetSMSItem(ready), "ToAddress"), QStringLiteral("6499"));
    Q_UNUSED(later);
}

// A pass may claim exactly the items a scan offers: an item the scan no
// longer offers (claimed, dead, not yet due) changes no row, so that no
// second pass sends it and a dead item gets no extra attempt.
TEST_P(SMSQueueTest, AClaimTakesExactlyTheItemsTheScanOffers)
{
    auto dh = makeHandler();
    // The cases stand on both sides of the limit: status 2 is due with 1 and 4 retries and no
    // longer with 5 or 6. Status 1 and 7 are not due even without a retry.
    struct Case {
        const char* status;
        int retries;
        bool due;
    } cases[] = {{"0", 0, true}, {"2", 1, true}, {"2", 4, true}, {"2", 5, false},
                 {"2", 6, false}, {"1", 0, false}, {"7", 0, false}};
    QStringList ids;
    for (const Case& c : cases) {
        const QString id = writeOutbound(*dh, QStringLiteral("64%1%2").arg(c.status).arg(c.retries));
        // The columns are set directly, since SetSMSItemStatus would count a retry of its own and
        // the cases need exact numbers.
        exec(QStringLiteral("UPDATE SMSQueue SET Status = %1, Retries = %2 WHERE SMSQID = %3")
                 .arg(QLatin1String(c.status)).arg(c.retries).arg(id));
        ids << id;
    }
    const QString later = writeOutbound(*dh, "6499", QDateTime::currentDateTime().addSecs(300).toString(
                                                         QStringLiteral("yyyy-MM-dd HH:mm:ss")));

    RecordSetPtr rs;
    QString direction = QStringLiteral("O");
    // The limit of 100 is far above the eight items written, so an item missing from the result
    // was left out for its state and not for lack of room.
    ASSERT_TRUE(dh->ScanSMSQueue(rs, direction, QStringLiteral("0"), 100));
    QStringList scanned;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
        scanned << rs->Field(QStringLiteral("SMSQID")).toString();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(QStringLiteral("status %1, retries %2").arg(QLatin1String(c.status)).arg(c.retries).toStdString());
        EXPECT_EQ(scanned.contains(ids[i]), c.due);
        // The scan was read before the first claim, so the claims cannot change what it offered.
        // For an item that is due the first claim succeeds and changes its status, which is why
        // the second must fail.
        EXPECT_EQ(dh->ClaimSMSItem(ids[i]), c.due);
        EXPECT_FALSE(dh->ClaimSMSItem(ids[i])) << "a claimed item cannot be claimed again";
    }
    EXPECT_FALSE(scanned.contains(later));
    EXPECT_EQ(text(dh->GetSMSItem(ids[3]), "Status"), QStringLiteral("2")) << "a dead item stays dead";
}

// The batch claim gives exactly the items it marked: those the scan offers,
// less any that another pass claimed in between, which it neither marks nor
// gives a second time.
TEST_P(SMSQueueTest, ABatchClaimGivesOnlyTheDueItemsNoOtherPassTook)
{
    auto dh = makeHandler();
    QStringList ids;
    for (int i = 0; i < 4; ++i)
        ids << writeOutbound(*dh, QStringLiteral("6410%1").arg(i));
    // Status 2 with five retries makes the last item dead, so the claim must pass it over.
    exec(QStringLiteral("UPDATE SMSQueue SET Status = 2, Retries = 5 WHERE SMSQID = %1").arg(ids[3]));
    const QString inbound = writeOutbound(*dh, "64109");
    // The helper writes outbound items, so the direction is changed afterwards. Apart from that
    // the row looks due, and only its direction can keep it from being claimed.
    exec(QStringLiteral("UPDATE SMSQueue SET Direction = 'I' WHERE SMSQID = %1").arg(inbound));

    auto other = makeHandler();
    ASSERT_TRUE(other->ClaimSMSItem(ids[1])) << "another pass takes one of the page's items first";

    QSet<QString> claimed;
    dh->ClaimSMSItems(QStringList{ids[0], ids[1], ids[2], ids[3], inbound}, claimed);
    // Of the five keys, one was taken by the other handler, one is dead and one is inbound, which
    // leaves the first and the third.
    EXPECT_EQ(claimed, (QSet<QString>{ids[0], ids[2]}));
    for (const QString& id : {ids[0], ids[1], ids[2]})
        EXPECT_EQ(text(dh->GetSMSItem(id), "Status"), QStringLiteral("1")) << id.toStdString();
    EXPECT_EQ(text(dh->GetSMSItem(ids[3]), "Status"), QStringLiteral("2")) << "a dead item stays dead";

    // The set still holds two keys from the first call, so an empty result shows that it is
    // replaced and not added to.
    dh->ClaimSMSItems(ids, claimed);
    EXPECT_TRUE(claimed.isEmpty()) << "claimed items are not claimed again";
    dh->ClaimSMSItems(QStringList(), claimed);
    EXPECT_TRUE(claimed.isEmpty());
}

// A claim of one item answers as a claim of a list: the item while it is
// due, in its plain number form, and nothing once it is taken, dead or inbound.
TEST_P(SMSQueueTest, AClaimOfOneItemGivesItOnlyWhileDue)
{
    auto dh = makeHandler();
    const QString due = writeOutbound(*dh, "64120");
    const QString dead = writeOutbound(*dh, "64121");
    exec(QStringLiteral("UPDATE SMSQueue SET Status = 2, Retries = 5 WHERE SMSQID = %1").arg(dead));
    const QString inbound = writeOutbound(*dh, "64122");
    exec(QStringLiteral("UPDATE SMSQueue SET Direction = 'I' WHERE SMSQID = %1").arg(inbound));
    // The cases run in order and depend on it. The first claims the item by its key with spaces
    // around it and must give the key without them; the second asks for the same item again and
    // gets nothing.
    const struct {
        QString given;
        QSet<QString> claimed;
    } cases[] = {{QStringLiteral(" %1 ").arg(due), {due}}, {due, {}}, {dead, {}}, {inbound, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        // The set starts with an entry that is no key, so a claim that only adds to the set, or
        // leaves it alone when it finds nothing, fails the comparison.
        QSet<QString> claimed{QStringLiteral("left from before")};
        dh->ClaimSMSItems(QStringList{c.given}, claimed);
        EXPECT_EQ(claimed, c.claimed);
    }
    EXPECT_EQ(text(dh->GetSMSItem(due), "Status"), QStringLiteral("1"));
    EXPECT_EQ(text(dh->GetSMSItem(dead), "Status"), QStringLiteral("2"));
    EXPECT_EQ(text(dh->GetSMSItem(inbound), "Status"), QStringLiteral("0"));
    QSet<QString> claimed;
    // Surrounding spaces were accepted above, but a text that merely starts with a number is not,
    // and neither is an empty one. The error is thrown to the caller instead of giving an empty
    // set, which would look like an item already taken.
    for (const QString& bad : {QStringLiteral("1) OR (1=1"), QStringLiteral("x"), QString()})
        EXPECT_THROW(dh->ClaimSMSItems(QStringList{bad}, claimed), ComError) << bad.toStdString();
}

// A list with one bad entry is refused as a whole. The good key stands first, so a method that
// claimed entry by entry would already have marked it before it met the bad one.
TEST_P(SMSQueueTest, ABatchClaimRefusesWhatIsNoItemIdentifier)
{
    auto dh = makeHandler();
    const QString id = writeOutbound(*dh, "64111");
    QSet<QString> claimed;
    for (const QString& bad : {QStringLiteral("1) OR (1=1"), QStringLiteral("x"), QString()})
        EXPECT_THROW(dh->ClaimSMSItems(QStringList{id, bad}, claimed), ComError) << bad.toStdString();
    EXPECT_EQ(text(dh->GetSMSItem(id), "Status"), QStringLiteral("0")) << "nothing is claimed";
}

TEST_P(SMSQueueTest, PagedScanTakesDueItemsInTurnsOldestFirst)
{
    auto dh = makeHandler();
    const QString a = writeOutbound(*dh, "1");
    const QString queued = writeOutbound(*dh, "2");
    const QString later = writeOutbound(*dh, "3", QDateTime::currentDateTime().addSecs(300).toString(
                                                      QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const QString retry = writeOutbound(*dh, "4");
    const QString dead = writeOutbound(*dh, "5");
    // This inbound item and the dead one lie between the retry and the next ready item, so a page
    // has to reach across them without counting them towards its limit.
    ASSERT_TRUE(dh->WriteSMSItem("", "COM1", "IN6", QVariant(), "6421", "", "6", "", "inbound", "I"));
    const QString b = writeOutbound(*dh, "7");
    const QString c = writeOutbound(*dh, "8");
    ASSERT_TRUE(dh->SetSMSItemStatus(queued, "1"));
    ASSERT_TRUE(dh->SetSMSItemStatus(retry, "2", "", "0", ""));
    // Five calls with status 2 give five retries, which makes the item dead.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(dh->SetSMSItemStatus(dead, "2"));

    struct Page {
        const char* after; // "" takes the first key of the previous page's last
        int limit;
        QStringList want;
    };
    // The first three pages go on from one another: after 0 come the first item and the retry,
    // after the retry come the last two, and after those nothing. The other two start again from 0
    // with a wide and a narrow limit.
    const QList<Page> pages = {
        {"0", 2, {a, retry}},
        {"", 2, {b, c}},
        {"", 2, {}},
        {"0", 100, {a, retry, b, c}},
        {"0", 1, {a}},
    };
    QString last = QStringLiteral("0");
    for (const Page& page : pages) {
        const QString after = QString::fromLatin1(page.after).isEmpty() ? last : QString::fromLatin1(page.after);
        RecordSetPtr rs;
        // Declared inside the loop so that each call starts with an empty direction and has to
        // fill in O itself.
        QString direction;
        ASSERT_TRUE(dh->ScanSMSQueue(rs, direction, after, page.limit));
        EXPECT_EQ(direction, QStringLiteral("O"));
        const QStringList got = column(rs, "SMSQID");
        EXPECT_EQ(got, page.want) << "after " << after.toStdString() << ", limit " << page.limit;
        // An empty page keeps the last key, so a later page would go on from the same place
        // instead of starting over.
        if (!got.isEmpty())
            last = got.last();
    }
    // The rows carry the fields a sender reads, the status as its number.
    RecordSetPtr rs;
    QString direction = QStringLiteral("O");
    ASSERT_TRUE(dh->ScanSMSQueue(rs, direction, "0", 1));
    rs->MoveFirst();
    EXPECT_EQ(text(rs, "Body"), QStringLiteral("text for 1"));
    EXPECT_EQ(text(rs, "Status"), QStringLiteral("0"));
    EXPECT_EQ(text(rs, "Retries"), QStringLiteral("0"));
    EXPECT_EQ(text(rs, "SMSQID"), a);
    Q_UNUSED(later);
}

// A scan with a limit walks the due items in queue order and stops after its
// rows: it never reads and sorts the whole queue first.
TEST_P(SMSQueueTest, PagedScanStopsAfterItsRowsOnALargeQueue)
{
    // The status is the remainder of the row number divided by 3, so the rows run through 1, 2 and
    // 0 in turn. 20000 rows make the queue large enough for a plan that reads it whole to differ
    // from one that uses an index.
    const QString fill = isSQLite()
        ? QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000) "
                         "INSERT INTO SMSQueue (Direction, ToAddress, Body, Status) SELECT 'O', '6421', 'b', x % 3 "
                         "FROM n")
        : QStringLiteral("INSERT INTO SMSQueue (Direction, ToAddress, Body, Status) "
                         "SELECT 'O', '6421', 'b', x % 3 FROM generate_series(1, 20000) AS x");
    exec(fill);
    // PostgreSQL chooses its plan from table statistics, which have to be brought up to date after
    // a bulk insert. Without them the plan checked below could rest on wrong row counts.
    if (!isSQLite())
        exec(QStringLiteral("ANALYZE SMSQueue"));
    const auto statements = procedureStatements(QStringLiteral("SMS_ScanSMSQueue"),
                                                isSQLite() ? ConnectionTarget::Kind::SQLite
                                                           : ConnectionTarget::Kind::PostgreSQL);
    ASSERT_TRUE(statements && statements->size() == 1);
    QString sql = statements->first();
    // The parameters are replaced by literal values because the statement is explained directly
    // and not called through the handler. The limit has to be in the text, as it can change which
    // plan is chosen.
    sql.replace(QStringLiteral(":Direction"), QStringLiteral("'O'"))
        .replace(QStringLiteral(":AfterID"), QStringLiteral("100"))
        .replace(QStringLiteral(":MaxItems"), QStringLiteral("50"));
    QSqlQuery q(direct());
    ASSERT_TRUE(q.exec((isSQLite() ? QStringLiteral("EXPLAIN QUERY PLAN ") : QStringLiteral("EXPLAIN ")) + sql))
        << q.lastError().text().toStdString();
    QString plan;
    // The readable part of the plan is in the last column on both databases: SQLite puts other
    // columns before it, and PostgreSQL has just the one.
    while (q.next())
        plan += q.value(q.record().count() - 1).toString() + u'\n';
    // This is how SQLite reports a sort that no index saves it; the check after it looks for
    // PostgreSQL's Sort step.
    EXPECT_FALSE(plan.contains(QLatin1String("TEMP B-TREE"), Qt::CaseInsensitive)) << plan.toStdString();
    EXPECT_FALSE(plan.contains(QLatin1String("Sort"), Qt::CaseSensitive)) << plan.toStdString();

    auto dh = makeHandler();
    RecordSetPtr rs;
    QString direction = QStringLiteral("O");
    ASSERT_TRUE(dh->ScanSMSQueue(rs, direction, "100", 50));
    const QStringList keys = column(rs, "SMSQID");
    ASSERT_EQ(keys.size(), 50);
    // Every third row (status 1) is in flight, not due.
    EXPECT_EQ(keys.first(), QStringLiteral("101"));
    // The page starts at 101, and 103 is the first key it skips. Each group of three keys gives
    // two rows, so 50 rows take 25 groups; the last begins at 101 + 24 * 3 = 173 and ends its pair
    // with 174.
    EXPECT_EQ(keys.last(), QStringLiteral("174"));
}

// The reads each message's pass makes find their rows through an index, not
// by reading the queue: the inbound-id lookup of a store and the rules'
// read of waiting items.
TEST_P(SMSQueueTest, ReadsOfEveryMessageUseAnIndexOnALargeQueue)
{
    const QString fill = isSQLite()
        ? QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000) "
                         "INSERT INTO SMSQueue (Direction, MessageID, ToAddress, Body, Status) "
                         "SELECT CASE WHEN x % 2 = 0 THEN 'I' ELSE 'O' END, 'M' || x, '6421', 'b', x % 3 FROM n")
        : QStringLiteral("INSERT INTO SMSQueue (Direction, MessageID, ToAddress, Body, Status) "
                         "SELECT CASE WHEN x % 2 = 0 THEN 'I' ELSE 'O' END, 'M' || x, '6421', 'b', x % 3 "
                         "FROM generate_series(1, 20000) AS x");
    exec(fill);
    if (!isSQLite())
        exec(QStringLiteral("ANALYZE SMSQueue"));
    static const QRegularExpression parameter(QStringLiteral(":([A-Za-z_]\\w*)"));
    // Matches a plan line that reads the queue from end to end. SQLite writes SEARCH for a lookup
    // and SCAN for a full walk, including one along an index, so that is refused too. PostgreSQL
    // shows the table name in lower case because it folds unquoted names.
    static const QRegularExpression walk(QStringLiteral("^\\s*(SCAN SMSQueue\\b|.*Seq Scan on smsqueue\\b)"),
                                         QRegularExpression::MultilineOption);
    // Values for the parameters that matter to the choice of an index. A parameter not listed here
    // gets an empty string, so a new one that decides the lookup should be added.
    const QHash<QString, QString> values = {{QStringLiteral("MessageID"), QStringLiteral("'M7'")},
                                            {QStringLiteral("Direction"), QStringLiteral("'I'")},
                                            {QStringLiteral("MaxItems"), QStringLiteral("50")}};
    // The procedure and the text of its statement that reads the queue.
    const QList<std::pair<QString, QString>> reads = {
        {QStringLiteral("SMS_StoreInboundSMSItem"), QStringLiteral("INSERT INTO SMSQueue")},
        {QStringLiteral("SMS_IsReceivedSMS"), QStringLiteral("FROM SMSQueue")},
        {QStringLiteral("SMS_GetArbiterSMSItems"), QStringLiteral("FROM SMSQueue")},
    };
    for (const auto& [procedure, part] : reads) {
        const auto statements = procedureStatements(procedure, isSQLite() ? ConnectionTarget::Kind::SQLite
                                                                          : ConnectionTarget::Kind::PostgreSQL);
        ASSERT_TRUE(statements) << procedure.toStdString();
        QString sql;
        // A procedure can have several statements; the first that contains the given text is the
        // one explained.
        for (const QString& statement : *statements)
            if (sql.isEmpty() && statement.contains(part))
                sql = statement;
        ASSERT_FALSE(sql.isEmpty()) << procedure.toStdString();
        // SQLite plans with the values bound, as the calls run; PostgreSQL
        // cannot prepare an EXPLAIN, so it gets them written in.
        QString text;
        QStringList bound;
        qsizetype last = 0;
        // Copies the text between the parameters and puts a question mark or the literal in place
        // of each one. For SQLite the value is also kept without its quotes, so 'M7' is bound as
        // M7. A parameter used twice is bound twice, which keeps the values in step with the
        // question marks.
        for (auto it = parameter.globalMatch(sql); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString value = values.value(m.captured(1), QStringLiteral("''"));
            text += sql.mid(last, m.capturedStart() - last) + (isSQLite() ? QStringLiteral("?") : value);
            bound.append(value.startsWith(u'\'') ? value.mid(1, value.size() - 2) : value);
            last = m.capturedEnd();
        }
        text += sql.mid(last);
        QSqlQuery q(direct());
        if (isSQLite()) {
            ASSERT_TRUE(q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + text)) << q.lastError().text().toStdString();
            for (const QString& value : bound)
                q.addBindValue(value);
            ASSERT_TRUE(q.exec()) << procedure.toStdString() << ": " << q.lastError().text().toStdString();
        } else {
            ASSERT_TRUE(q.exec(QStringLiteral("EXPLAIN ") + text))
                << procedure.toStdString() << ": " << q.lastError().text().toStdString();
        }
        QString plan;
        while (q.next())
            plan += q.value(q.record().count() - 1).toString() + u'\n';
        EXPECT_FALSE(walk.match(plan).hasMatch()) << procedure.toStdString() << "\n" << plan.toStdString();
    }
}

// The limit is in minutes: a part received 7200 seconds ago is 120 minutes old, over the limit of
// 60 and under that of 360. Taken as seconds, 360 would still have found it.
TEST_P(SMSQueueTest, StaleSegmentsByAge)
{
    auto dh = makeHandler();
    const QString twoHoursAgo =
        QDateTime::currentDateTime().addSecs(-7200).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString old = writeSegment(*dh, "OLD", 1, 2, "a", twoHoursAgo);
    // A part received just now is the counterexample: without it, a read that ignored the age
    // would pass the first count as well.
    writeSegment(*dh, "NEW", 1, 2, "b", QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));

    RecordSetPtr rs;
    QString direction;
    ASSERT_TRUE(dh->GetStaleSMSSegments(rs, direction, "60"));
    EXPECT_EQ(direction, QStringLiteral("I"));
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(text(rs, "SMSQID"), old);
    EXPECT_EQ(text(rs, "SegmentHash"), QStringLiteral("OLD"));
    EXPECT_EQ(text(rs, "DTReceived"), twoHoursAgo);
    ASSERT_TRUE(dh->GetStaleSMSSegments(rs, direction, "360"));
    EXPECT_EQ(rs->RecordCount(), 0);
}

TEST_P(SMSQueueTest, LockedDatabaseFailsTheWriteWithAReason)
{
    if (!isSQLite())
        GTEST_SKIP() << "a PostgreSQL writer waits for a lock instead of failing";
    QSqlQuery lock(direct());
    // BEGIN IMMEDIATE takes SQLite's write lock at once, before any write, and holds it on the
    // test's own connection. A plain BEGIN would take no lock yet, and the handler's write would
    // go through.
    ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
    auto dh = makeHandler(100);
    EventRecorder log(*dh);
    EXPECT_FALSE(dh->WriteSMSItem("", "S", "M", QVariant(), "6421", "", "6422", "", "b", "O"));
    // The lock is released before the result is examined, so that the count at the end meets no
    // open transaction.
    ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
    ASSERT_EQ(log.events.size(), 1);
    EXPECT_EQ(log.events[0].messageType, 7);
    EXPECT_TRUE(log.events[0].message.contains(QStringLiteral("locked"), Qt::CaseInsensitive))
        << log.events[0].message.toStdString();
    EXPECT_EQ(rowCount("SMSQueue"), 0);
}

TEST_P(SMSQueueTest, UnreachableDatabaseFailsTheWriteWithAReason)
{
    auto dh = makeHandler();
    // Neither place can be opened: SQLite creates a missing file but not the directory missing
    // above it, and no server is expected on port 1 of the local machine.
    dh->SetConnectionString(isSQLite() ? QStringLiteral("sqlite:") + home().filePath("missing/none.db")
                                       : QStringLiteral("postgresql://postgres@127.0.0.1:1/none"));
    EventRecorder log(*dh);
    EXPECT_FALSE(dh->WriteSMSItem("", "S", "M", QVariant(), "6421", "", "6422", "", "b", "O"));
    ASSERT_EQ(log.events.size(), 1);
    EXPECT_TRUE(log.events[0].message.startsWith(QStringLiteral("Unable to add SMS item due to a database error: [")));
    // The fixed beginning of the message is 49 characters long, so more than 60 means that the
    // database's own reason follows the bracket.
    EXPECT_GT(log.events[0].message.size(), 60) << "the event says why";
}

// GoogleTest runs parameterised tests only for a suite that has been instantiated, so without this
// line none of the tests on the databases above would run.
TESSEL_ON_BOTH_DATABASES(SMSQueueTest);

} // namespace
} // namespace tessel::test
