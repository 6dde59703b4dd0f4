// Event log and transaction log: parameter lists, the cost and encryption
// rules, the extension columns, and the procedures on both databases.
#include "common/crypto/cryptofunctions.h"
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "common/data/recordedhandler.h"
#include "common/settings/reglib.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

// Both the writes in setDatabaseValue and the deletion of EncryptTrans in the crypt test go to
// this key, so the two must name the same place.
const QString kDatabaseKey = QStringLiteral("Software\\Quillon\\TesselServer\\Database");
// Exactly 32 characters, the size of the MessageID parameter. The same text is also the key with
// which DecryptString opens a stored subject or body, so the tests need no separate key.
const QString kMessage = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

// A fatal assertion in a void helper leaves just the helper: if the write fails, the test is
// marked as failed but goes on with the old setting.
void setDatabaseValue(const QString& name, const QString& value)
{
    // The value is written as a string, also where it holds a number, so tests can store text such
    // as "abc" and see how the handler copes.
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, kDatabaseKey, name, RegValueType::String, value), 0);
}

using RecordingHandler = RecordedHandler<>;

// The usual outbound entry of the conversion rule, with the given subject,
// body, content and cost.
bool writeEntry(DataHandler& dh, QString& cost, const QString& subject = QStringLiteral("Hi"),
                const QString& body = QStringLiteral("Body"), const QString& content = QStringLiteral("Windows-1252"),
                const QString& to = QStringLiteral("6421"), const QString& transDT = QString(),
                const QString& messageID = kMessage)
{
    // The cost goes in by reference and the handler may rewrite it, for instance from empty to
    // "0". A caller that reuses the variable passes on the rewritten text.
    return dh.WriteTransLog(transDT, messageID, content, "me@x", "Me", QVariant(to), "Ann", subject, body, "O",
                            "Net A", cost, "0", "0", "Sales", "", "0");
}

TEST(LogParams, WriteTransLogSendsEighteenParametersInProcedureOrder)
{
    TempHome home;
    // With encryption off, subject and body reach the parameters as given and can be compared as
    // plain text below.
    setDatabaseValue("EncryptTrans", "0");
    RecordingHandler h;
    QString cost = QStringLiteral("0.15");
    ASSERT_TRUE(writeEntry(*h.handler, cost, "Subj", "Body text"));
    const auto& call = h.access->calls.at(0);
    // The first string is the procedure and the other eighteen are its parameters as "name
    // type/size". Parameters are checked by position, so a swapped pair fails here even if the
    // names are right.
    EXPECT_EQ(shapes(call),
              (QStringList{"SMS_WriteTransLog", "TransDT 200/50", "MessageID 129/32", "ParentID 129/32",
                           "Content 200/255", "MessageType 2/2", "FromAddress 200/255", "FromName 200/255",
                           "ToAddress 200/255", "ToName 200/255", "Subject 200/512", "Body 203/10",
                           "Direction 129/1", "Network 200/255", "Cost 6/4", "Type 2/2", "Status 2/2",
                           "Encrypted 2/2", "Department 200/255"}));
    // Without a date, TransDT travels as empty text of type 200 and size 50. The second call below
    // shows the other form, a real date of type 7 and size 8.
    EXPECT_EQ(call.params[0].value.toString(), QString());
    EXPECT_EQ(call.params[9].value.toString(), QStringLiteral("Subj"));
    EXPECT_EQ(call.params[10].value.toString(), QStringLiteral("Body text"));
    // Four decimals are always sent for the cost, so "0.15" is padded to "0.1500".
    EXPECT_EQ(call.params[13].value.toString(), QStringLiteral("0.1500"));
    EXPECT_EQ(call.params[16].value.toInt(), 0);
    EXPECT_EQ(call.params[17].value.toString(), QStringLiteral("Sales"));

    // A second write on the same handler is appended to the recorded calls, which is why it is
    // looked up at index 1.
    writeEntry(*h.handler, cost, "S", "B", "Windows-1252", "6421", "2024-05-01 10:00:00");
    EXPECT_EQ(h.access->calls.at(1).params[0], (SPParameter{"TransDT", 7, 8, QStringLiteral("2024-05-01 10:00:00")}));
}

TEST(LogParams, CostIsANumberWithAPoint)
{
    TempHome home;
    RecordingHandler h;
    // Each row holds what the caller passes, what its variable holds afterwards, and what is sent.
    // Empty and non-numeric text is replaced by "0" for the caller too, while a valid number such
    // as " 2 " keeps its blanks there and is sent as "2.0000".
    const struct {
        QString given;
        QString callerAfter;
        QString sent;
    } cases[] = {
        {"", "0", "0.0000"},     {"abc", "0", "0.0000"},  {"1.5", "1.5", "1.5000"},
        {" 2 ", " 2 ", "2.0000"}, {"-0.25", "-0.25", "-0.2500"},
    };
    for (const auto& c : cases) {
        // The calls are emptied for each case so that index 0 is the write of this case.
        h.access->calls.clear();
        QString cost = c.given;
        ASSERT_TRUE(writeEntry(*h.handler, cost));
        EXPECT_EQ(cost, c.callerAfter) << c.given.toStdString();
        EXPECT_EQ(h.access->calls.at(0).params[13].value.toString(), c.sent) << c.given.toStdString();
    }

    h.access->calls.clear();
    QString none;
    // A null cost comes back as "0.00" here, whereas WriteTransLog turns an empty one into "0".
    // The parameter is "0.0000" in both methods.
    ASSERT_TRUE(h.handler->SetTLItemStatus("", "O", "20", kMessage, "6421", none));
    EXPECT_EQ(none, QStringLiteral("0.00")) << "no cost is zero, with a point whatever the locale";
    EXPECT_EQ(shapes(h.access->calls.at(0)),
              (QStringList{"SMS_SetTLItemStatus", "TransDT 200/50", "Direction 129/1", "Status 2/2",
                           "MessageID 129/32", "ToAddress 200/255", "Cost 6/4"}));
    EXPECT_EQ(h.access->calls.at(0).params[5].value.toString(), QStringLiteral("0.0000"));
    // The cost argument can be omitted. With a date given, the first parameter changes to the date
    // type, as in WriteTransLog.
    ASSERT_TRUE(h.handler->SetTLItemStatus("2024-05-01 10:00:00", "O", "1", kMessage, "6421"));
    EXPECT_EQ(h.access->calls.at(1).params[0].type, 7);
}

TEST(LogParams, EncryptedEntryHoldsHexOfTheMessageKey)
{
    TempHome home; // EncryptTrans missing: entries are encrypted
    RecordingHandler h;
    QString cost;
    // Longer than the 255 characters that are kept. Each kept character becomes two hex digits,
    // 255 * 2 = 510, which still fits the Subject parameter of 512; the full 300 would need 600.
    const QString subject(300, u's');
    ASSERT_TRUE(writeEntry(*h.handler, cost, subject, QStringLiteral("Привет"), QStringLiteral("Unicode")));
    const SPParameters& p = h.access->calls.at(0).params;
    const QString storedSubject = p[9].value.toString();
    EXPECT_EQ(storedSubject.size(), 510) << "255 characters encrypted";
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]+$").match(storedSubject).hasMatch());
    // Decrypting with the message identifier gives the first 255 characters, which shows that the
    // cut comes before the encryption and not in the middle of the hex text.
    EXPECT_EQ(modCryptoFunctions::DecryptString(storedSubject, kMessage), QString(255, u's'));
    const QString storedBody = p[10].value.toString();
    // A body with the content "Unicode" is first written as four hex digits per character, 6 * 4 =
    // 24, and encryption doubles that to 48.
    EXPECT_EQ(storedBody.size(), 6 * 4 * 2) << "UCS-2 hex of six characters, encrypted";
    // Decryption undoes just the outer layer: what comes out is still the hex of the code units,
    // beginning with 041F for the first letter.
    EXPECT_EQ(modCryptoFunctions::DecryptString(storedBody, kMessage), QStringLiteral("041F04400438043204350442"));
    // The size of the body parameter follows the stored text and not the given one: 48 characters
    // make a size of 49. In the plain test above, the nine characters of "Body text" make 10.
    EXPECT_EQ(p[10].size, storedBody.size() + 1);
    EXPECT_EQ(p[16].value.toInt(), 1);
}

TEST(LogParams, SettingsThatChangeWhatIsWritten)
{
    TempHome home;
    // Text that is no number makes the write fail before any procedure is run. The entry is not
    // stored in plain text as a fallback, and the caller gets false and an event.
    setDatabaseValue("EncryptTrans", "abc");
    {
        // This handler lives in its own block, so that its event does not end up in the empty
        // lists expected of the second handler.
        RecordingHandler h;
        QString cost;
        EXPECT_FALSE(writeEntry(*h.handler, cost));
        EXPECT_TRUE(h.access->calls.isEmpty());
        ASSERT_EQ(h.log->events.size(), 1);
        EXPECT_TRUE(h.log->events[0].message.startsWith(
            QStringLiteral("Unable to add TransLog item due to a database error: [")));
    }
    // EncryptTrans still holds "abc" at this point. That the next write succeeds therefore shows
    // that TLOff is looked at before the encryption setting.
    setDatabaseValue("TLOff", "1");
    RecordingHandler h;
    QString cost = QStringLiteral("abc");
    EXPECT_TRUE(writeEntry(*h.handler, cost));
    EXPECT_EQ(cost, QStringLiteral("abc")) << "with the log off nothing is looked at";
    QString none;
    EXPECT_TRUE(h.handler->SetTLItemStatus("", "O", "1", kMessage, "6421", none));
    EXPECT_TRUE(h.handler->SetTLExtItem(kMessage, "ExtData2", "COM1"));
    // An existing record set is passed in to tell "not touched" from "replaced by an empty one";
    // the comparison below is on the pointer.
    RecordSetPtr before = std::make_shared<RecordSet>();
    RecordSetPtr item = before;
    // True does not mean that an item was found: with the log off, a caller that passes a null
    // pointer gets it back as null.
    EXPECT_TRUE(h.handler->GetTransItem(kMessage, "O", item));
    EXPECT_EQ(item, before) << "the caller's record set is left alone";
    EXPECT_TRUE(h.access->calls.isEmpty());
    EXPECT_TRUE(h.log->events.isEmpty());
}

TEST(LogParams, ExtensionColumnMustExist)
{
    TempHome home;
    RecordingHandler h;
    EXPECT_TRUE(h.handler->SetTLExtItem(kMessage, "ExtData2", ""));
    EXPECT_TRUE(h.access->calls.isEmpty()) << "no data, nothing written";

    // The column name is matched without regard to case and sent in its own spelling with the
    // table in front, so "extdata2" becomes "TransLogExt.ExtData2".
    EXPECT_TRUE(h.handler->SetTLExtItem(kMessage, "extdata2", "COM3"));
    ASSERT_EQ(h.access->calls.size(), 1);
    EXPECT_EQ(shapes(h.access->calls[0]),
              (QStringList{"SMS_SetTLExtItem", "MessageID 129/32", "ExtItem 200/255", "ItemData 200/255"}));
    EXPECT_EQ(h.access->calls[0].params[1].value.toString(), QStringLiteral("TransLogExt.ExtData2"));

    // The name must equal a known column as a whole. A column of another table, a name with
    // further text behind it and an empty name all throw, and they do so before a procedure is
    // run.
    for (const char* bad : {"Body", "ExtData3", "ExtData2 = 'x', Body", "ExtData2; DROP TABLE TransLog", ""}) {
        EXPECT_THROW(h.handler->SetTLExtItem(kMessage, bad, "x"), ComError) << bad;
    }
    // The one call is the accepted write from above; the five refused names added none.
    EXPECT_EQ(h.access->calls.size(), 1);
}

TEST(LogParams, EventLogAndFailureKinds)
{
    TempHome home;
    RecordingHandler h;
    EXPECT_TRUE(h.handler->WriteEventLog("2024-05-01 10:00:00", "5", "Manager:", "Queue Item ID:42 was removed"));
    EXPECT_TRUE(h.handler->ClearEventLog());
    EXPECT_TRUE(h.handler->PurgeELI());
    EXPECT_TRUE(h.handler->RemoveTransItem("9"));
    const auto& c = h.access->calls;
    ASSERT_EQ(c.size(), 4);
    // EventType is sent as an integer type but with size 255, unlike ItemID below, which has size
    // 4. The expected text keeps this combination as it is.
    EXPECT_EQ(shapes(c[0]), (QStringList{"SMS_WriteEventLog", "EventDT 7/8", "EventType 3/255", "Source 200/255",
                                        "Event 200/4096"}));
    // A procedure without parameters leaves just its name in the list.
    EXPECT_EQ(shapes(c[1]), QStringList{"SMS_ClearEventLog"});
    EXPECT_EQ(shapes(c[2]), QStringList{"SMS_PurgeELI"});
    EXPECT_EQ(shapes(c[3]), (QStringList{"SMS_RemoveTransItem", "ItemID 3/4"}));

    // From here on each procedure call fails with this error. It is set after the four successful
    // calls so that one handler can show both outcomes.
    h.access->failure = ComError(error::GenericFailure, QStringLiteral("SQLite"), QStringLiteral("database is locked"));
    QString cost;
    EXPECT_FALSE(writeEntry(*h.handler, cost));
    EXPECT_FALSE(h.handler->WriteEventLog("2024-05-01 10:00:00", "5", "S", "E"));
    EXPECT_FALSE(h.handler->RemoveTransItem("9"));
    EXPECT_FALSE(h.handler->SetTLItemStatus("", "O", "1", kMessage, "6421"));
    // Four methods returned false, and each raised one event. The indexes below follow the order
    // of those calls.
    ASSERT_EQ(h.log->events.size(), 4);
    // The bracketed part is built as "[source: number. description]". The number is the signed
    // decimal form of the error code, here 0x80004005.
    EXPECT_EQ(h.log->events[0].message, QStringLiteral("Unable to add TransLog item due to a database error: "
                                                       "[SQLite: -2147467259. database is locked]"));
    EXPECT_EQ(h.log->events[0].messageType, 7);
    // WriteEventLog reports the bare error text, without the introduction that the transaction log
    // methods put in front.
    EXPECT_EQ(h.log->events[1].message, QStringLiteral("[SQLite: -2147467259. database is locked]"));
    EXPECT_TRUE(h.log->events[2].message.startsWith(QStringLiteral("Unable to remove TransLog item")));
    EXPECT_TRUE(h.log->events[3].message.startsWith(QStringLiteral("Unable to change TransLog item status")));

    RecordSetPtr item;
    // These four let the error through as an exception, even those that return a bool on success,
    // so a caller must catch and cannot rely on the return value.
    EXPECT_THROW(h.handler->GetTransItem(kMessage, "O", item), ComError);
    EXPECT_THROW(h.handler->GetTransLogs(), ComError);
    EXPECT_THROW(h.handler->SetTLExtItem(kMessage, "ExtData2", "x"), ComError);
    EXPECT_THROW(h.handler->PurgeELI(), ComError);
    EXPECT_EQ(h.log->events.size(), 4) << "untrapped methods raise no event";
}

// ---- On the databases ---------------------------------------------------------

class LogsTest : public DatabaseTest {
protected:
    // The database itself turns the amount into text, so the tests compare its digits and no
    // floating-point conversion on the way can hide or cause a difference. The recipient must be
    // unique in the table for the result to be definite.
    QString storedCost(const QString& to)
    {
        return scalar(QStringLiteral("SELECT CAST(Cost AS VARCHAR(40)) FROM TransLog WHERE ToAddress = '%1'").arg(to))
            .toString();
    }
};

// One setting and one entry, with the form it should have in the table. Reading it back must give
// subject and body unchanged in every case.
struct CryptCase {
    const char* what;
    const char* setting; // nullptr: not in the registry
    QString content;
    QString subject;
    QString body;
    // Says whether the raw body should be hex text; the expected flag follows from it unless the
    // case sets its own.
    bool encrypted;
    int flag = -1; // the stored Encrypted value; -1: 1 when encrypted, else 0
};

// Adds nothing to LogsTest. The separate name lets the cases be instantiated as a suite of their
// own.
class TransLogCrypt : public LogsTest {};

// Each case is checked twice: in the raw row, to see how it is stored, and through GetTransItem,
// to see that the reader undoes what the writer did.
TEST_P(TransLogCrypt, EntriesReadBackAsWritten)
{
    // The flag is 2 when an encrypted subject has characters outside the single-byte set, whatever
    // the content of the body. "Grüße" fits that set and stays at 1, while the Greek subject gets
    // 2 although its entry is Windows-1252.
    const CryptCase cases[] = {
        {"setting missing", nullptr, "Windows-1252", QStringLiteral("Grüße"), QStringLiteral("Grüße € 5\r\nBye"), true},
        {"unicode body", "1", "Unicode", QStringLiteral("Re: x"), QStringLiteral("Привет ☺ 𝄞 €\r\nzwei"), true},
        {"01 is 1", "01", "Windows-1252", QStringLiteral("S"), QStringLiteral("B"), true},
        {"switched off", "0", "Unicode", QStringLiteral("S"), QStringLiteral("Привет"), false},
        {"another number stores plain text", "2", "Windows-1252", QStringLiteral("S"), QStringLiteral("plain"),
         false},
        {"empty subject and body", "1", "Windows-1252", QString(), QString(), true},
        // A reply's subject comes from here: it must not turn into "?".
        {"subject beyond the single-byte set", "1", "Unicode", QStringLiteral("RE: Встреча «Пушкин» 你好 𝄞"),
         QStringLiteral("Да"), true, 2},
        {"so in a single-byte entry", "1", "Windows-1252", QStringLiteral("Ελλάδα"), QStringLiteral("x"), true, 2},
        {"plain beyond the single-byte set", "0", "Unicode", QStringLiteral("Встреча"), QStringLiteral("Да"), false},
    };
    int n = 0;
    for (const CryptCase& c : cases) {
        // The setting outlives a case, so "missing" has to be made by deleting the value;
        // otherwise a case placed later would run with its predecessor's setting.
        if (c.setting)
            writeDatabaseSetting("EncryptTrans", QString::fromLatin1(c.setting));
        else
            RegLib().DeleteRegValue(RegHive::LocalMachine, kDatabaseKey, "EncryptTrans");
        auto dh = makeHandler();
        // Padded to the full 32 characters: for n = 1 this is thirty-one times "A" and then "1".
        // The entries of the earlier cases stay in the table, so each case needs an identifier of
        // its own.
        const QString id = QStringLiteral("%1").arg(++n, 32, 10, QLatin1Char('A'));
        QString cost;
        ASSERT_TRUE(writeEntry(*dh, cost, c.subject, c.body, c.content, "64" + QString::number(n), "", id)) << c.what;

        // This query reads the table past the handler, which would decrypt the row.
        QSqlQuery raw(direct());
        ASSERT_TRUE(raw.exec(QStringLiteral("SELECT Subject, Body, Encrypted FROM TransLog WHERE MessageID = '%1'").arg(id)));
        ASSERT_TRUE(raw.next());
        EXPECT_EQ(raw.value(2).toInt(), c.flag >= 0 ? c.flag : c.encrypted ? 1 : 0) << c.what;
        // An empty body stays empty even in an encrypted entry whose flag is 1, so that case is
        // compared as plain text in the other branch.
        if (c.encrypted && !c.body.isEmpty()) {
            EXPECT_NE(raw.value(1).toString(), c.body) << c.what;
            EXPECT_TRUE(QRegularExpression("^[0-9A-F]+$").match(raw.value(1).toString()).hasMatch()) << c.what;
        } else {
            EXPECT_EQ(raw.value(0).toString(), c.subject) << c.what;
            EXPECT_EQ(raw.value(1).toString(), c.body) << c.what;
        }

        RecordSetPtr item;
        ASSERT_TRUE(dh->GetTransItem(id, "O", item)) << c.what;
        EXPECT_EQ(item->Field(QStringLiteral("Subject")).toString(), c.subject) << c.what;
        EXPECT_EQ(item->Field(QStringLiteral("Body")).toString(), c.body) << c.what;
    }
}

TESSEL_ON_BOTH_DATABASES(TransLogCrypt);

TEST_P(LogsTest, LongSubjectIsCutBeforeEncryption)
{
    writeDatabaseSetting("EncryptTrans", "1");
    auto dh = makeHandler();
    QString cost;
    // The 300 characters are cut to 255 and stored as 510 hex digits, now checked in the real
    // column as well as in the parameters.
    ASSERT_TRUE(writeEntry(*dh, cost, QString(300, u'x')));
    EXPECT_EQ(scalar("SELECT Subject FROM TransLog").toString().size(), 510);
    RecordSetPtr item;
    ASSERT_TRUE(dh->GetTransItem(kMessage, "O", item));
    EXPECT_EQ(text(item, "Subject"), QString(255, u'x'));
}

TEST_P(LogsTest, LongSubjectBeyondTheSingleByteSetIsCutAtAWholeCharacter)
{
    writeDatabaseSetting("EncryptTrans", "1");
    auto dh = makeHandler();
    QString cost;
    // Of these 201 characters, 128 come back: the x and 127 Cyrillic letters. Counted in UTF-8
    // that is 1 + 127 * 2 = 255 bytes, or 510 hex digits, so wider characters leave room for fewer
    // of them.
    ASSERT_TRUE(writeEntry(*dh, cost, QStringLiteral("x") + QString(200, u'\u0416')));
    EXPECT_LE(scalar("SELECT Subject FROM TransLog").toString().size(), 510);
    RecordSetPtr item;
    ASSERT_TRUE(dh->GetTransItem(kMessage, "O", item));
    EXPECT_EQ(text(item, "Subject"), QStringLiteral("x") + QString(127, u'\u0416'));
}

TEST_P(LogsTest, MissingEntryGivesFalseAndAnEmptySet)
{
    auto dh = makeHandler();
    RecordSetPtr item;
    // The pointer goes in as null and must come back as an open set without rows, so a caller may
    // ask for the record count after a false result. An entry that is not there is no error and
    // throws nothing.
    EXPECT_FALSE(dh->GetTransItem(kMessage, "O", item));
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->IsOpen());
    EXPECT_EQ(item->RecordCount(), 0);
}

TEST_P(LogsTest, MoneyIsStoredExactly)
{
    writeDatabaseSetting("EncryptTrans", "0");
    auto dh = makeHandler();
    // 0.1 has no exact binary form, and the third amount has 18 significant digits, more than a
    // double can hold. Both come out wrong if the cost passes through floating point anywhere
    // between caller and column.
    const struct {
        QString to;
        QString cost;
        QString stored;
    } cases[] = {{"1", "0.1", "0.1000"},
                 {"2", "0.15", "0.1500"},
                 {"3", "12345678901234.5678", "12345678901234.5678"},
                 {"4", "", "0.0000"},
                 {"5", "-3", "-3.0000"}};
    for (const auto& c : cases) {
        // A copy is needed because the write takes the cost by reference and changes an empty one.
        QString cost = c.cost;
        ASSERT_TRUE(writeEntry(*dh, cost, "S", "B", "Windows-1252", c.to, "", "M" + c.to));
        EXPECT_EQ(storedCost(c.to), c.stored) << c.cost.toStdString();
    }
}

TEST_P(LogsTest, StatusChangeFindsTheEntriesOfTheRecipients)
{
    writeDatabaseSetting("EncryptTrans", "0");
    auto dh = makeHandler();
    QString cost;
    // The three entries share message identifier, direction and date and differ in the recipient
    // alone, so the status changes below have to tell them apart by ToAddress.
    ASSERT_TRUE(writeEntry(*dh, cost, "S", "B", "Windows-1252", "6421", "2024-01-01 09:00:00"));
    ASSERT_TRUE(writeEntry(*dh, cost, "S", "B", "Windows-1252", "6422", "2024-01-01 09:00:00"));
    ASSERT_TRUE(writeEntry(*dh, cost, "S", "B", "Windows-1252", "6423", "2024-01-01 09:00:00"));

    QString price = QStringLiteral("0.15");
    ASSERT_TRUE(dh->SetTLItemStatus("2024-05-01 10:00:00", "O", "1", kMessage, "6421", price));
    // One call covers several recipients, separated by semicolons and with one at the end. It
    // gives neither date nor cost: the date stays and the cost is zero.
    ASSERT_TRUE(dh->SetTLItemStatus("", "O", "20", kMessage, "6422;6423;"));
    // Finding no entry still returns true. The status 20 expected for 6423 below also shows that
    // the outbound entry was not changed by this call.
    ASSERT_TRUE(dh->SetTLItemStatus("", "I", "11", kMessage, "6423")) << "no inbound entry: nothing to change";

    // Casting to text lets one comparison serve numbers and dates on both databases. Dates are
    // compared by their beginning, which leaves room for whatever follows the seconds.
    const auto row = [&](const char* to, const char* column) {
        return scalar(QStringLiteral("SELECT CAST(%1 AS VARCHAR(40)) FROM TransLog WHERE ToAddress = '%2'")
                          .arg(QLatin1String(column), QLatin1String(to)))
            .toString();
    };
    EXPECT_EQ(row("6421", "Status"), QStringLiteral("1"));
    EXPECT_EQ(storedCost("6421"), QStringLiteral("0.1500"));
    EXPECT_TRUE(row("6421", "TransDT").startsWith(QStringLiteral("2024-05-01 10:00:00")));
    for (const char* to : {"6422", "6423"}) {
        EXPECT_EQ(row(to, "Status"), QStringLiteral("20")) << to;
        EXPECT_EQ(storedCost(to), QStringLiteral("0.0000")) << to;
        EXPECT_TRUE(row(to, "TransDT").startsWith(QStringLiteral("2024-01-01 09:00:00"))) << "an empty date keeps it";
    }

    const RecordSetPtr all = dh->GetTransLogs();
    ASSERT_EQ(all->RecordCount(), 3);
    // With a filter set, the record count covers the matching rows alone, so it drops from 3 to 1.
    // MoveFirst then puts the position on the match before fields are read.
    all->SetFilter(QStringLiteral("ToAddress = '6421'"));
    ASSERT_EQ(all->RecordCount(), 1);
    all->MoveFirst();
    // The list also delivers readable names for the codes: status 1 of this outbound entry reads
    // "Delivered".
    EXPECT_EQ(text(all, "StatusName"), QStringLiteral("Delivered"));
    EXPECT_EQ(text(all, "TypeName"), QStringLiteral("Outbound message"));
}

TEST_P(LogsTest, ExtensionColumnsTravelWithTheEntry)
{
    writeDatabaseSetting("EncryptTrans", "0");
    auto dh = makeHandler();
    QString cost;
    ASSERT_TRUE(writeEntry(*dh, cost));
    ASSERT_TRUE(dh->SetTLExtItem(kMessage, "ExtData2", "COM3"));
    // Writing a column again replaces its value, and another column goes into the same row; hence
    // the single row in TransLogExt after three writes.
    ASSERT_TRUE(dh->SetTLExtItem(kMessage, "ExtData2", "COM4"));
    ASSERT_TRUE(dh->SetTLExtItem(kMessage, "ExtData1", "Dept"));
    // The refused name is also a real column of TransLog, so the body is compared below to show
    // that it was not overwritten.
    EXPECT_THROW(dh->SetTLExtItem(kMessage, "Body", "x"), ComError);

    RecordSetPtr item;
    ASSERT_TRUE(dh->GetTransItem(kMessage, "O", item));
    EXPECT_EQ(text(item, "ExtData1"), QStringLiteral("Dept"));
    EXPECT_EQ(text(item, "ExtData2"), QStringLiteral("COM4"));
    EXPECT_EQ(text(item, "Body"), QStringLiteral("Body"));
    EXPECT_EQ(rowCount("TransLogExt"), 1);

    // Removal goes by TransID, the number of the row, and not by the message identifier used so
    // far.
    ASSERT_TRUE(dh->RemoveTransItem(text(item, "TransID")));
    EXPECT_EQ(rowCount("TransLog"), 0);
    EXPECT_EQ(rowCount("TransLogExt"), 0) << "the extension row goes with the last entry";
}

TEST_P(LogsTest, EventLogWriteClearAndPurgeByAge)
{
    auto dh = makeHandler();
    // Local time in the form the log methods take. The ages are relative to now because the purge
    // compares with the current date.
    const auto daysAgo = [](int days) {
        return QDateTime::currentDateTime().addDays(-days).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    // The two ages lie on either side of the 30 days configured later: 40 days must go and 1 day
    // must stay.
    ASSERT_TRUE(dh->WriteEventLog(daysAgo(40), "3", "Router:", "old"));
    ASSERT_TRUE(dh->WriteEventLog(daysAgo(1), "6", "Router:", "recent"));
    EXPECT_EQ(scalar("SELECT Event FROM EventLog WHERE EventType = 3").toString(), QStringLiteral("old"));

    ASSERT_TRUE(dh->PurgeELI());
    EXPECT_EQ(rowCount("EventLog"), 2) << "no age configured: nothing goes";
    // The age limit is read from the Configuration table and not from the registry. It is changed
    // between the calls on the same handler, and the new value takes effect at the next purge.
    exec("INSERT INTO Configuration (ConfCat, ConfName, ConfValue) VALUES ('Router', 'Purge_EventLog_Days', 'abc')");
    ASSERT_TRUE(dh->PurgeELI());
    EXPECT_EQ(rowCount("EventLog"), 2) << "an age that is no number removes nothing";
    exec("UPDATE Configuration SET ConfValue = '30' WHERE ConfName = 'Purge_EventLog_Days'");
    ASSERT_TRUE(dh->PurgeELI());
    EXPECT_EQ(rowCount("EventLog"), 1);
    EXPECT_EQ(scalar("SELECT Event FROM EventLog").toString(), QStringLiteral("recent"));

    // Attached after the successful part, so the two events counted below belong to the two
    // failing writes.
    EventRecorder log(*dh);
    EXPECT_FALSE(dh->WriteEventLog("not a date", "5", "S", "E"));
    // One character more than the 255 of the Source parameter. The write is refused, and the text
    // is not shortened as a long subject would be.
    EXPECT_FALSE(dh->WriteEventLog(daysAgo(0), "5", QString(256, u's'), "E")) << "a source longer than its size";
    EXPECT_EQ(log.events.size(), 2);
    ASSERT_TRUE(dh->ClearEventLog());
    EXPECT_EQ(rowCount("EventLog"), 0);
}

TEST_P(LogsTest, LockedDatabaseFailsTheLogWriteWithAReason)
{
    if (!isSQLite())
        GTEST_SKIP() << "a PostgreSQL writer waits for a lock instead of failing";
    QSqlQuery lock(direct());
    // BEGIN IMMEDIATE takes the write lock at once, while a plain BEGIN would wait for the first
    // statement that needs it. The handler's write therefore meets a lock that is already held.
    ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
    auto dh = makeHandler(100);
    EventRecorder log(*dh);
    QString cost;
    EXPECT_FALSE(writeEntry(*dh, cost));
    // The lock is released before the results are checked, so a failing assertion does not leave
    // it behind.
    ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
    ASSERT_EQ(log.events.size(), 1);
    EXPECT_EQ(log.events[0].messageType, 7);
    EXPECT_TRUE(log.events[0].message.startsWith(QStringLiteral("Unable to add TransLog item due to a database error: [")));
    EXPECT_TRUE(log.events[0].message.contains(QStringLiteral("locked"), Qt::CaseInsensitive));
    EXPECT_EQ(rowCount("TransLog"), 0);
}

// A TEST_P body runs only for the parameters it is instantiated with, so without this line none of
// the LogsTest cases would run.
TESSEL_ON_BOTH_DATABASES(LogsTest);

} // namespace
} // namespace tessel::test
