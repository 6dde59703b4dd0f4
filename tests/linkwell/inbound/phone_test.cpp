// The inbound half with the phone adaptor over the simulated phone: a
// message leaves the phone only once its commit is done, messages arriving
// together share commits, and none is stored twice.
#include "linkwell/filequeue/inboundtestdb.h"
#include "common/settings/reglib.h"
#include "handlink/frmtimers.h"
#include "handlink/smsmanager.h"
#include "linkwell/inbound/inboundservice.h"
#include "platform/data/sqldataaccess.h"
#include "dummyphone.h"
#include "platform/phoneadaptor/adaptorbackend.h"
#include "platform/phoneadaptor/gammubackend.h"
#include "platform/phoneadaptor/gammuphone.h"
#include "platform/phoneadaptor/simulated/simulatedphone.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using linkwell::InboundService;
using Op = phoneadaptor::SimulatedPhone::Operation;

constexpr int kPhonePatienceMs = 60000;

// Runs the service with the phone adaptor in the test's own process, over the simulated phone
// unless a test calls useLibraryPhone(). A test picks its phone first, then fills it and sets its
// hooks, and then calls start(), which connects to the backend chosen by then.
class PhoneIn : public InboundDatabaseTest {
public:
    // A delete on the phone: the text in the slot and whether its item was
    // committed when the delete came.
    struct Delete {
        QString text;
        // True only if exactly one row held the text at that moment, so a message stored twice
        // shows up as not committed.
        bool committed = false;
    };

protected:
    // Shared with the adaptor, so that a test can fill the phone and inspect its slots while the
    // service works on it.
    std::shared_ptr<phoneadaptor::SimulatedPhone> phone;
    // The service holds a raw pointer to it, so it is destroyed after the service.
    std::unique_ptr<handlink::SMSManager> manager;
    std::unique_ptr<InboundService> service;
    QStringList log;

    void SetUp() override
    {
        DatabaseTest::SetUp();
        phone = phoneadaptor::SimulatedPhone::create(5);
        // The backend and the device timings are set for the whole process, not for this object,
        // which is why TearDown() puts both back.
        phoneadaptor::setDefaultBackend(phone);
        handlink::setDeviceTimings({30, 60, 60});
    }
    // Replaces the phone by an empty one with the given number of slots. Messages and hooks belong
    // to the phone object, so this has to come before ReceiveMessage() and watchDeletes().
    void usePhone(qint32 slotCount)
    {
        phone = phoneadaptor::SimulatedPhone::create(slotCount);
        phoneadaptor::setDefaultBackend(phone);
    }
    // Records every delete on the phone, checking from outside the service
    // that the item is already committed.
    void watchDeletes()
    {
        phone->OnCall(Op::DeleteMessage, [this](qint32 slot) {
            // The text is read while the message is still in its slot; after the delete it would
            // be gone. An empty slot gives an empty text.
            const QString text = phone->Slot(slot) ? phone->Slot(slot)->Text : QString();
            // This connection is not the service's, so it does not see rows of a transaction still
            // open there. Finding the row therefore means that the commit is done.
            QSqlQuery q(direct());
            q.prepare("SELECT COUNT(*) FROM SMSQueue WHERE Body = ?");
            q.addBindValue(text);
            // A failed query counts as not committed, so trouble with the check makes the test
            // fail instead of pass.
            const bool committed = q.exec() && q.next() && q.value(0).toInt() == 1;
            deletes.append({text, committed});
        });
    }
    // Returns the texts rather than a number, so that a failure names the messages deleted too
    // early.
    QStringList uncommittedDeletes() const
    {
        QStringList texts;
        for (const Delete& d : deletes)
            if (!d.committed)
                texts << d.text;
        return texts;
    }
    // A text deleted twice has the count 2 but is still one entry, which is what the comparison of
    // sizes relies on.
    QHash<QString, int> deletesPerText() const
    {
        QHash<QString, int> counts;
        for (const Delete& d : deletes)
            ++counts[d.text];
        return counts;
    }
    int distinctBodies() { return scalar("SELECT COUNT(DISTINCT Body) FROM SMSQueue").toInt(); }
    // Every message an item once, and deleted from the phone once, after
    // its commit (the texts are distinct).
    void expectEachStoredAndDeletedOnceAfterItsCommit(int messages)
    {
        // The checks work together. With messages a, b and c, the deletes a, a, b have the right
        // number, 3, but only two texts; likewise the distinct bodies reveal a duplicate row that
        // makes up for a lost one.
        EXPECT_EQ(rowCount("SMSQueue"), messages);
        EXPECT_EQ(distinctBodies(), messages);
        EXPECT_EQ(deletes.size(), messages) << "each deleted once";
        EXPECT_EQ(deletesPerText().size(), messages);
        EXPECT_EQ(uncommittedDeletes(), QStringList{}) << "deleted before its commit";
    }

    // In the order the deletes came; filled only after watchDeletes() was called.
    QList<Delete> deletes;
    // Takes things down from the user to the used: the service, the manager, then the phone. The
    // library backend is let go here, while the emulated phone it was built on still exists.
    void TearDown() override
    {
        if (service)
            service->StopService();
        service.reset();
        manager.reset();
        library.reset();
        phoneadaptor::setDefaultBackend(nullptr);
        handlink::setDeviceTimings({});
        DatabaseTest::TearDown();
    }
    // The argument is the length of the service's minute. Tests that wait for the file queue to be
    // drained pass a short one; the others keep a real minute.
    void start(std::chrono::milliseconds drainMinute = std::chrono::minutes(1))
    {
        // Made here and not in SetUp(), because a test may still exchange the backend before it
        // calls start().
        manager = std::make_unique<handlink::SMSManager>();
        ASSERT_TRUE(manager->Connect());
        service = std::make_unique<InboundService>();
        service->setTimeUnits(std::chrono::seconds(1), drainMinute);
        service->SetConnectorMask(2);
        service->SetSMSManager(manager.get());
        // Connected before the service is configured, so that failures of GetConfig() and
        // StartService() are in the log as well.
        QObject::connect(service.get(), &InboundService::EventLog,
                         [this](QString, int, QString, QString text) { log << text; });
        ASSERT_TRUE(service->GetConfig());
        ASSERT_TRUE(service->StartService());
    }
    // Senders come back without the plus sign: a message from +6421000001 reads 6421000001|first.
    QStringList bodies() { return rows("SELECT FromAddress, Body FROM SMSQueue ORDER BY SMSQID"); }
    // The file queue cannot take a message: its folder is a file.
    void blockStorage()
    {
        // No folder can be made below a plain file, so creating blocker/SMSQ/ fails whatever
        // rights the test runs with. Call this before start(), which has the service read its
        // settings. It closes only the way to the file queue; breakDatabase() closes the other.
        QFile blocker(home().filePath("blocker"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, "Software\\Quillon\\TesselServer\\Services\\Linkwell",
                                         "QueuePath", RegValueType::String, home().filePath("blocker/SMSQ/")),
                  0);
    }
    // libGammu's emulated phone instead of the simulated one.
    void useLibraryPhone()
    {
        // Built from the settings of the emulated phone, so that messages delivered to the one are
        // found by the other. The timings are longer than those for the simulated phone.
        library = phoneadaptor::GammuBackend::create(dummy.settings());
        phoneadaptor::setDefaultBackend(library);
        handlink::setDeviceTimings({300, 100, 300});
    }
    // Null while the simulated phone is in use. Kept so that a test can run code on the library's
    // phone.
    std::shared_ptr<phoneadaptor::GammuBackend> library;

    // Declared last and so destroyed first among the members; TearDown() must have released the
    // backend by then.
    DummyPhone dummy;
};

TEST_P(PhoneIn, MessagesAreStoredThenDeletedFromThePhone)
{
    phone->StoreMessage(1, {"+6421000001", "first", "+6421600600"});
    phone->StoreMessage(3, {"+6421000003", "third", "+6421600600"});
    start();
    // A slot is emptied only after the commit, so once both are empty the rows can be read without
    // a further wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !phone->Slot(1) && !phone->Slot(3); }, 10000));
    EXPECT_EQ(bodies(), (QStringList{"6421000001|first", "6421000003|third"}));
}

TEST_P(PhoneIn, AMessageThatCannotBeStoredStaysOnThePhone)
{
    // Both ways of storing have to fail, the file as well as the database; with either one open
    // the message would be stored and rightly deleted.
    ASSERT_NO_FATAL_FAILURE(blockStorage());
    phone->StoreMessage(2, {"+6421000002", "kept", "+6421600600"});
    breakDatabase();
    start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !log.filter("Unable to add incoming SMS Item to the file queue").isEmpty(); }, 10000));
    // The log entry shows that storing was tried and failed. The extra time lets a wrong delete
    // happen, which a check made at once could miss.
    QTest::qWait(200);
    EXPECT_TRUE(phone->Slot(2)) << "not stored, so not deleted";
}

TEST_P(PhoneIn, OverThePhoneLibraryAnSmsIsStoredOnceAndOnlyThenLeavesThePhone)
{
    useLibraryPhone();
    dummy.deliver("+6421000001", "waiting on the phone");
    start();
    // The emulated phone keeps its messages as files, so an empty folder means that the message
    // has been deleted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dummy.files(1).isEmpty(); }, kPhonePatienceMs))
        << log.join('\n').toStdString();
    EXPECT_EQ(bodies(), (QStringList{"6421000001|waiting on the phone"}));
    dummy.deliver("+6421000002", "arrived while listening");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dummy.files(1).isEmpty(); }, kPhonePatienceMs))
        << log.join('\n').toStdString();
    // Gives a second copy time to appear: the folder is already empty when the message has been
    // stored once.
    QTest::qWait(500);
    EXPECT_EQ(bodies(), (QStringList{"6421000001|waiting on the phone", "6421000002|arrived while listening"}));
}

TEST_P(PhoneIn, OverThePhoneLibraryAnSmsThatCannotBeStoredStaysOnThePhone)
{
    useLibraryPhone();
    ASSERT_NO_FATAL_FAILURE(blockStorage());
    dummy.deliver("+6421000002", "kept");
    breakDatabase();
    start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !log.filter("Unable to add incoming SMS Item to the file queue").isEmpty(); }, kPhonePatienceMs));
    // As with the simulated phone, a mistaken delete gets time to show before the file is counted.
    QTest::qWait(500);
    EXPECT_EQ(dummy.files(1).size(), 1) << "not stored, so not deleted";
}

// The phone drops its connection and takes a new one between two checks of
// its state, which never reads other than attached: what arrived meanwhile
// is stored all the same.
TEST_P(PhoneIn, OverThePhoneLibraryAnSmsThatArrivedAcrossASilentReconnectIsStored)
{
    useLibraryPhone();
    dummy.deliver("+6421000001", "before the fault");
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dummy.files(1).isEmpty(); }, kPhonePatienceMs))
        << log.join('\n').toStdString();
    // The fault, its discovery and the repair happen within one run() call, so the regular state
    // check sees the phone only before and after it.
    ASSERT_TRUE(library->run([this](phoneadaptor::gammu::GammuPhone& phone) {
        dummy.remove();
        qint32 count = 0;
        // This call has to fail: it makes the library meet the fault while the phone is away. The
        // count itself is not used.
        EXPECT_NE(phone.messageCount(count), ERR_NONE);
        dummy.restore();
        dummy.deliver("+6421000002", "during the fault");
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dummy.files(1).isEmpty(); }, kPhonePatienceMs))
        << log.join('\n').toStdString();
    EXPECT_EQ(bodies(), (QStringList{"6421000001|before the fault", "6421000002|during the fault"}));
}

// The parts of a long SMS are joined as a modem's are, whatever order they
// reach the phone in; each leaves the phone once stored, and a set still
// incomplete waits for the rest.
TEST_P(PhoneIn, OverThePhoneLibraryThePartsOfALongSmsAreJoinedInAnyOrder)
{
    useLibraryPhone();
    struct Part {
        QString from;
        QString header;
        QString text;
    };
    // The last two octets of a header are the count and the number, so 0201 is part 1 of 2. The
    // sets cover parts in order, in reverse, with a two-octet reference (ABCD), three parts
    // beginning with the last, and one part without its partner. The address at the start of the
    // first text must stay in the body and not replace the sender.
    const QList<Part> parts{
        {"+6421000001", "050003AB0201", "bob@corp.example first half, "},
        {"+6421000001", "050003AB0202", "second half"},
        {"+6421000002", "050003110202", "two"},
        {"+6421000002", "050003110201", "one "},
        {"+6421000003", "060804ABCD0201", "sixteen "},
        {"+6421000003", "060804ABCD0202", "bits"},
        {"+6421000004", "06080412340303", "c"},
        {"+6421000004", "06080412340301", "a "},
        {"+6421000004", "06080412340302", "b "},
        {"+6421000005", "050003770201", "alone "},
    };
    // An empty result means that the part was not delivered; without this check a later mismatch
    // would look like a fault in the joining.
    for (const Part& part : parts)
        ASSERT_FALSE(dummy.deliver(DummyPhone::Incoming(part.from, part.text, part.header)).isEmpty());
    // Sorted, because the order in which the sets become whole is not part of what is tested. It
    // asks the database anew on each call, so it can serve as a wait condition.
    const auto joined = [&] {
        QStringList items = rows("SELECT FromAddress, Body FROM SMSQueue WHERE Segment = 0");
        items.sort();
        return items;
    };
    start();
    // All ten parts leave the phone, the lone one too, since being kept in the segment cache
    // counts as stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dummy.files(1).isEmpty(); }, kPhonePatienceMs))
        << log.join('\n').toStdString();
    EXPECT_EQ(joined(), (QStringList{"6421000001|bob@corp.example first half, second half", "6421000002|one two",
                                     "6421000003|sixteen bits", "6421000004|a b c"}))
        << log.join('\n').toStdString() << rows("SELECT FromAddress, Segment, Body FROM SMSQueue").join('\n').toStdString();
    EXPECT_EQ(rowCount("SMSSegmentCache"), 1) << "the lone part waits";

    dummy.deliver(DummyPhone::Incoming("+6421000005", "together", "050003770202"));
    // Waits for the fifth item itself, the four joined before being there already.
    ASSERT_TRUE(QTest::qWaitFor([&] { return joined().size() == 5; }, kPhonePatienceMs))
        << log.join('\n').toStdString();
    EXPECT_TRUE(joined().contains("6421000005|alone together"));
    // Read with no further wait, so the parts must be gone from the cache by the time the joined
    // item can be seen.
    EXPECT_EQ(rowCount("SMSSegmentCache"), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dummy.files(1).isEmpty(); }, kPhonePatienceMs));
}

TEST_P(PhoneIn, WithTheDatabaseAwayEachMessageLeavesThePhoneOnlyOnceItsFileIsWholeAndIsStoredOnceLater)
{
    constexpr int kMessages = 30;
    const QString queue = home().filePath("SMSQ/");
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, "Software\\Quillon\\TesselServer\\Services\\Linkwell",
                                     "QueuePath", RegValueType::String, queue),
              0);
    // One interval of the service's minute, which start() below shortens to 300 ms, so the files
    // are taken up soon after the database is back.
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, "Software\\Quillon\\TesselServer\\Services\\Linkwell",
                                     "FileQChkInterval", RegValueType::String, "1"),
              0);
    usePhone(kMessages + 10);
    // The line break and the lone dot at the end test that the file format gives back the text
    // unchanged.
    for (int i = 0; i < kMessages; ++i)
        phone->ReceiveMessage("+6421000001", QStringLiteral("away %1\r\n.").arg(i));
    QList<int> filesAtDelete;
    // watchDeletes() would not help here, as no row can be committed while the database is away.
    // The proof of storing is the number of message files present at each delete.
    phone->OnCall(Op::DeleteMessage, [&](qint32) {
        filesAtDelete << int(QDir(queue).entryList({"*.smi"}, QDir::Files).size());
    });
    breakDatabase();
    start(std::chrono::milliseconds(300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->StoredCount() == 0; }, kPhonePatienceMs))
        << log.join('\n').toStdString();
    ASSERT_EQ(filesAtDelete.size(), kMessages);
    // No file can be drained before the database returns, so the files only grow in number: delete
    // 0 needs at least 1 file and delete 29 needs 30.
    for (int i = 0; i < kMessages; ++i)
        EXPECT_GT(filesAtDelete[i], i) << "delete " << i << " came before its file";

    restoreDatabase();
    // A file is expected to go once its message is in the database, so an empty folder marks the
    // end of the drain.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(queue).entryList({"*.smi"}, QDir::Files).isEmpty(); },
                                kPhonePatienceMs))
        << log.join('\n').toStdString();
    EXPECT_EQ(rowCount("SMSQueue"), kMessages);
    EXPECT_EQ(distinctBodies(), kMessages);
    for (const QString& body : rows("SELECT Body FROM SMSQueue"))
        EXPECT_TRUE(body.startsWith("away ") && body.endsWith("\r\n.")) << "text kept as it came: " << body.toStdString();
}

TEST_P(PhoneIn, ABurstIsStoredOnceEachInAFewCommitsAndEachLeavesThePhoneOnceAfterItsCommit)
{
    // Half are on the phone when it starts, half arrive while it listens.
    constexpr int kMessages = 200;
    usePhone(kMessages + 10);
    for (int i = 0; i < kMessages / 2; ++i)
        phone->ReceiveMessage(QStringLiteral("+642100%1").arg(i % 7), QStringLiteral("stored %1").arg(i));
    // Set before start(), since the messages already on the phone may be deleted as soon as the
    // service runs.
    watchDeletes();
    const qint64 before = committedTransactions();
    start();
    // These arrive after the service has started, so they come by notice and not from the first
    // reading of the phone. Their texts differ from the stored ones, which keeps all 200 distinct.
    for (int i = 0; i < kMessages / 2; ++i)
        phone->ReceiveMessage(QStringLiteral("+642100%1").arg(i % 7), QStringLiteral("new %1").arg(i));
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->StoredCount() == 0; }, kPhonePatienceMs))
        << phone->StoredCount() << " left\n" << log.join('\n').toStdString();

    const qint64 commits = committedTransactions() - before;
    expectEachStoredAndDeletedOnceAfterItsCommit(kMessages);
    EXPECT_GE(commits, 1);
    // At most 25 commits for 200 messages, those made during the start included.
    EXPECT_LE(commits, kMessages / 8) << commits << " commits for " << kMessages << " messages";
}

TEST_P(PhoneIn, AFailedCommitLeavesEveryMessageOnThePhoneAndALaterOfferStoresEachOnce)
{
    constexpr int kMessages = 50;
    constexpr int kSlots = kMessages + 10;
    usePhone(kSlots);
    for (int i = 0; i < kMessages; ++i)
        phone->ReceiveMessage("+6421000001", QStringLiteral("m%1").arg(i));
    watchDeletes();
    refuseCommits();
    // The service starts with commits refused, so the first offer of the messages is bound to
    // fail.
    start();
    // A second full read of the phone comes only after a "not stored" answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->Calls(Op::ReadEntry) >= 2 * kSlots; }, kPhonePatienceMs))
        << log.join('\n').toStdString();
    EXPECT_EQ(phone->StoredCount(), kMessages);
    // Not even an attempt to delete is allowed, which the number of messages left would not show.
    EXPECT_EQ(phone->Calls(Op::DeleteMessage), 0);
    EXPECT_EQ(rowCount("SMSQueue"), 0);

    acceptCommits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->StoredCount() == 0; }, kPhonePatienceMs))
        << log.join('\n').toStdString();
    // Rows from the refused attempts must have been rolled back, or they would show up here as
    // duplicates.
    expectEachStoredAndDeletedOnceAfterItsCommit(kMessages);
}

TEST_P(PhoneIn, AFloodOfRepeatedNoticesStoresAndDeletesEachMessageOnce)
{
    // 2,000 messages, each announced five times: 10,000 notices.
    constexpr int kMessages = 2000;
    usePhone(kMessages + 10);
    watchDeletes();
    start();
    // ReceiveMessage() gives the first notice and the inner loop four more. Notices may therefore
    // come before, during and after the storing of their message.
    for (int i = 0; i < kMessages; ++i) {
        const qint32 slot = phone->ReceiveMessage(QStringLiteral("+6421%1").arg(i % 50), QStringLiteral("f%1").arg(i));
        for (int again = 0; again < 4; ++again)
            phone->AnnounceAgain(slot);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->StoredCount() == 0; }, kPhonePatienceMs))
        << phone->StoredCount() << " left";
    // Late notices of deleted messages have nothing more to do.
    QTest::qWait(200);
    // A notice taken for a new message would add a row or a delete and push one of the counts
    // above 2,000.
    expectEachStoredAndDeletedOnceAfterItsCommit(kMessages);
}

TEST_P(PhoneIn, KilledBetweenACommitAndItsDeletesItStoresNothingTwiceOnRestart)
{
    // A second process stores what is on its phone and dies at its first
    // delete; its phone (the same messages, written to a file) then comes
    // to this process.
    constexpr int kMessages = 40;
    QFile messages(home().filePath("phone.txt"));
    ASSERT_TRUE(messages.open(QIODevice::WriteOnly));
    usePhone(kMessages + 10);
    for (int i = 0; i < kMessages; ++i) {
        const qint32 slot = phone->ReceiveMessage(QStringLiteral("+6421%1").arg(i % 3), QStringLiteral("k%1").arg(i));
        // Copied from the slot rather than rebuilt, so that the child's messages carry the same
        // service centre and time stamp as those on this phone.
        const auto stored = *phone->Slot(slot);
        // One message a line with tabs between the fields, which works because these texts hold
        // neither tabs nor line breaks.
        messages.write(QStringList{stored.Address, stored.Text, stored.SCAddress, stored.SCTimeStamp}
                           .join('\t')
                           .toUtf8() +
                       '\n');
    }
    // Closed before the child starts, so that everything written is in the file when it reads it.
    messages.close();

    QProcess child;
    child.start(QCoreApplication::applicationDirPath() + "/phone_child", {messages.fileName()});
    ASSERT_TRUE(child.waitForFinished(kPhonePatienceMs)) << child.readAllStandardError().toStdString();
    // Ending by a signal counts as a crash exit; a child that finished normally never reached the
    // point being tested.
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
    ASSERT_EQ(child.readAllStandardOutput().trimmed(), "killed at a delete");
    // All 40 are committed and none is deleted on this phone, so the restart meets every message a
    // second time.
    ASSERT_EQ(rowCount("SMSQueue"), kMessages) << "committed before the first delete";

    // The rows are there before the service starts. A message stored again would make two rows,
    // which the hook records as not committed.
    watchDeletes();
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->StoredCount() == 0; }, kPhonePatienceMs))
        << log.join('\n').toStdString();
    expectEachStoredAndDeletedOnceAfterItsCommit(kMessages);
}

// Creates the runs of the tests above, one for each of the two databases; a parameterised test
// does not run without it.
TESSEL_ON_BOTH_DATABASES(PhoneIn);

} // namespace
} // namespace tessel::test
