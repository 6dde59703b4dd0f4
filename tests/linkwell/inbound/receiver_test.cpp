// The inbound receiver as the modem driver's messages meet it, committed in
// groups: what is handed over reaches the queue once, or a whole file-queue
// file, and counts as stored only after its commit.
#include "linkwell/filequeue/inboundtestdb.h"
#include "linkwell/filequeue/filequeuedrain.h"
#include "linkwell/filequeue/fileqhandler.h"
#include "linkwell/inbound/inboundgroup.h"
#include "platform/home/installhome.h"
#include "platform/wake/wakeup.h"
#include "linkwell/inbound/inboundreceiver.h"
#include "platform/data/sqldataaccess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace tessel::test {
namespace {

using linkwell::InboundReceiver;

// Drives an InboundReceiver over a fresh test database and a file-queue folder in the test home,
// then checks the rows, files and log lines that result. Messages go in through whole() and
// part(), alone or overlapping through storeTogether(); items(), queueFiles() and loggedWith()
// read back what came of them. A return of true means the message counts as stored, in the
// database or in a file, and false means it must be offered again. Tests switch the database or
// its commits off and on between stores. The receiver works on the handler in dh, so the handler
// has to be made first and outlive it.
class Receiver : public InboundDatabaseTest {
protected:
    std::unique_ptr<DataHandler> dh;
    std::unique_ptr<InboundReceiver> receiver;
    QString queue;
    QList<LoggedEvent> log;

    void SetUp() override
    {
        InboundDatabaseTest::SetUp();
        dh = makeHandler();
        queue = home().filePath("queue/SMSQ/");
        makeReceiver(queue);
    }
    void TearDown() override
    {
        // The receiver was built on a reference to *dh, so it goes first; the other order would
        // leave it with a dangling handler during its own destruction.
        receiver.reset();
        dh.reset();
        DatabaseTest::TearDown();
    }
    void makeReceiver(const QString& path)
    {
        // A test may call this again to swap in another queue path. The log is not cleared then,
        // so it holds the lines of both receivers.
        receiver = std::make_unique<InboundReceiver>(*dh, InboundReceiver::Options{path, true, true});
        QObject::connect(receiver.get(), &InboundReceiver::EventLog,
                         [this](QString dt, int type, QString source, QString text) {
                             log.append({dt, type, source, text});
                         });
    }

    bool whole(const QString& text, const QString& scTime = "26/12/14,10:00:00+52",
               const QString& coding = "7-bit GSM", const QString& source = "Modem 1")
    {
        // The content name is derived from the coding: by default "7-bit GSM" is stored as
        // Windows-1252, while "UCS2 16-Bit" is stored as Unicode. The service centre time counts
        // in telling a repeat from a new message, so tests that send several messages give each
        // its own scTime.
        return receiver->StoreSMSItem("2026-12-14 10:00:05", source, scTime, "+6421000",
                                      InboundReceiver::DataCodingToContent(coding), coding, text, "1");
    }

    // Hands the messages over as the driver's events do when they come
    // together: each from an event of its own, the later ones while the
    // first waits for its commit. BEFORE runs just before each store.
    QList<bool> storeTogether(const QList<std::function<bool()>>& stores,
                              const std::function<void(qsizetype)>& before = {})
    {
        // Sized before any timer fires, because the callbacks write by index and may finish out of
        // order: the first store can return after later ones that ran inside its wait.
        QList<bool> results(stores.size(), false);
        int done = 0;
        // Declared after results and done, which the callbacks capture by reference, so the timers
        // are destroyed before them and cannot fire into dead locals.
        std::vector<std::unique_ptr<QTimer>> events;
        for (qsizetype i = 0; i < stores.size(); ++i) {
            auto& event = events.emplace_back(std::make_unique<QTimer>());
            event->setSingleShot(true);
            event->setInterval(0);
            QObject::connect(event.get(), &QTimer::timeout, [&, i] {
                if (before)
                    before(i);
                results[i] = stores[i]();
                ++done;
            });
            event->start();
        }
        // The deadline is looked at only between rounds of event processing. It ends the wait for
        // stores that never started, but does not interrupt one that is still running.
        QDeadlineTimer deadline(20000);
        while (done < stores.size() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(done, stores.size()) << "not every store returned";
        return results;
    }
    int loggedWith(const QString& text) const
    {
        int n = 0;
        for (const LoggedEvent& e : log)
            n += e.message.contains(text) ? 1 : 0;
        return n;
    }
    bool part(int number, const QString& text, const QString& ref = "77")
    {
        // The part number also sets the seconds of the time stamp, so part 2 is stamped 10:00:02
        // and the same number offered twice is an exact repeat. The reference groups the parts,
        // and the total is fixed at three.
        return receiver->StoreSMSSegment("2026-12-14 10:00:05", "Modem 1", "26/12/14,10:00:0" + QString::number(number),
                                         "+6421000", "Windows-1252", "7-bit GSM", ref, "3", QString::number(number),
                                         text, "1");
    }

    QStringList items(const QString& where = "Segment = 0")
    {
        // Each row comes back as one string with its fields joined by a bar, for example
        // 6421000||Windows-1252|hello|1, where the empty second field means no reply was matched.
        // Segment = 0 selects whole and joined messages; Segment = 1 selects rows of single parts.
        return rows("SELECT FromAddress, ToAddress, Content, Body, Connector FROM SMSQueue WHERE " + where +
                    " ORDER BY SMSQID");
    }
    QStringList queueFiles(const QString& pattern) { return QDir(queue).entryList({pattern}, QDir::Files); }

    int drain()
    {
        filequeue::FileQueueDrain d({queue, 5, true});
        return d.DrainFileQueue().stored;
    }
};

TEST_P(Receiver, AWholeMessageIsStoredOnceEvenWhenOfferedAgain)
{
    ASSERT_TRUE(whole("hello"));
    EXPECT_EQ(loggedWith("repeat of one already stored"), 0);
    ASSERT_TRUE(whole("hello")) << "the same message again (its deletion failed) counts as stored";
    // Said at the default logging level (types below 7).
    ASSERT_EQ(loggedWith("repeat of one already stored"), 1);
    for (const LoggedEvent& e : log) {
        if (e.message.contains("repeat of one already stored")) {
            EXPECT_LT(e.messageType, 7);
        }
    }
    // Only the hour of the service centre time differs from the first offer, which is enough to
    // make a second row; hence two equal "hello" rows below, from three offers.
    ASSERT_TRUE(whole("hello", "26/12/14,11:00:00+52")) << "the same text later is a new message";
    ASSERT_TRUE(whole(QString::fromUtf8("привет"), "26/12/14,12:00:00+52", "UCS2 16-Bit"));
    EXPECT_EQ(items(), (QStringList{"6421000||Windows-1252|hello|1", "6421000||Windows-1252|hello|1",
                                    QString::fromUtf8("6421000||Unicode|привет|1")}));
}

TEST_P(Receiver, ThreePartsInTheOrder312AreJoinedOnce)
{
    ASSERT_TRUE(part(3, "three"));
    ASSERT_TRUE(part(1, "one "));
    ASSERT_TRUE(part(1, "one ")) << "part 1 again";
    ASSERT_TRUE(part(2, "two "));
    // The set is complete only with part 2, the last to come. The text follows the part numbers
    // and not the arrival order 3, 1, 1, 2, and the repeated part 1 adds no second "one ".
    EXPECT_EQ(items(), QStringList{"6421000||Windows-1252|one two three|1"});
    EXPECT_EQ(items("Segment = 1").size(), 2);
    EXPECT_EQ(rowCount("SMSSegmentCache"), 0);
}

TEST_P(Receiver, RepliesAreMatchedOnlyWithTheBlankAfterTheNumber)
{
    // The stored target has no plus sign although the messages come from +6421000; the rows show
    // the sender without it too.
    exec("INSERT INTO NMQ (TargetAddress, Counter, MessageID) VALUES ('6421000', 123, 'ANSWERED')");
    ASSERT_TRUE(whole("123 hi", "1"));
    ASSERT_TRUE(whole("123word", "2"));
    ASSERT_TRUE(whole("12 hi", "3"));
    ASSERT_TRUE(whole("124 nobody", "4"));
    // Only "123 hi" matches counter 123: it gets the message ID as its ToAddress and loses the
    // number and the blank from its body. "123word" has no blank, 12 is only the beginning of the
    // counter and 124 belongs to nobody, so those three keep their full text and an empty
    // ToAddress.
    EXPECT_EQ(items(), (QStringList{"6421000|ANSWERED|Windows-1252|hi|1", "6421000||Windows-1252|123word|1",
                                    "6421000||Windows-1252|12 hi|1", "6421000||Windows-1252|124 nobody|1"}));
}

TEST_P(Receiver, WithTheDatabaseAwayMessagesGoToWholeFilesAndAreDrainedOnce)
{
    breakDatabase();
    ASSERT_TRUE(whole("kept exactly.\r\n"));
    ASSERT_TRUE(whole(QString::fromUtf8("ünïcødé ☺"), "26/12/14,10:30:00+52", "UCS2 16-Bit"));
    ASSERT_TRUE(part(2, "two "));
    ASSERT_TRUE(part(1, "one "));
    ASSERT_TRUE(part(3, "three"));
    // Whole messages and parts are told apart by extension: two .smi files and three .ssi files
    // make the five counted below. Parts are not joined while they are in files.
    EXPECT_EQ(queueFiles("*.smi").size(), 2);
    EXPECT_EQ(queueFiles("*.ssi").size(), 3);
    EXPECT_TRUE(QDir(queue).entryList(QDir::Files).size() == 5) << "no temporary files";
    bool logged = false;
    for (const LoggedEvent& e : log)
        logged |= e.message == "Incoming SMS item added to the file queue due to database connectivity problems";
    EXPECT_TRUE(logged);

    restoreDatabase();
    EXPECT_EQ(drain(), 5);
    // A second drain finds nothing, so the first one took its files away as it stored them.
    EXPECT_EQ(drain(), 0);
    QStringList got = items();
    got.sort();
    // Five files become three items, since the three parts are joined during the drain although
    // part 2 was handed over first. The connector reads 32 here instead of the 1 given at the
    // store, which shows the road a row came by. The closing full stop and line break must survive
    // the file unchanged.
    EXPECT_EQ(got, (QStringList{"6421000||Unicode|" + QString::fromUtf8("ünïcødé ☺") + "|32",
                                "6421000||Windows-1252|kept exactly.\r\n|32",
                                "6421000||Windows-1252|one two three|32"}));
    EXPECT_TRUE(QDir(queue).entryList(QDir::Files).isEmpty());
}

TEST_P(Receiver, WithNoFileQueueEitherTheMessageIsNotSafe)
{
    // A plain file stands where the queue's parent folder would have to be, so no folder can be
    // made beneath it and the fallback to files fails as well.
    QFile blocker(home().filePath("notafolder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    makeReceiver(home().filePath("notafolder/SMSQ"));
    breakDatabase();
    EXPECT_FALSE(whole("lost?"));
    EXPECT_FALSE(part(1, "lost?"));
    ASSERT_GE(log.size(), 2);
    int errors = 0;
    for (const LoggedEvent& e : log) {
        if (e.messageType == 2) {
            ++errors;
            EXPECT_TRUE(e.message.startsWith("Unable to add incoming SMS")) << e.message.toStdString();
        }
    }
    // One error for each refused message, the whole one and the part, and no other line of type 2.
    EXPECT_EQ(errors, 2);
}

TEST_P(Receiver, MessagesHandedOverTogetherShareOneCommitAndStayUnseenUntilIt)
{
    // Taken as a difference, because preparing the database may have committed transactions
    // already.
    const qint64 before = committedTransactions();
    QList<int> visible;
    const QList<bool> results = storeTogether(
        {[&] { return whole("first", "1"); }, [&] { return whole("second", "2"); },
         [&] { return part(3, "three"); }, [&] { return part(1, "one "); }, [&] { return part(2, "two "); }},
        [&](qsizetype) { visible.append(rowCount("SMSQueue")); });
    // Each count in visible is read just before a store. The second to fifth therefore come when
    // earlier messages have been handed over but not committed, and a 1 there would mean a row had
    // become visible too early.
    EXPECT_EQ(results, QList<bool>({true, true, true, true, true}));
    EXPECT_EQ(visible, QList<int>({0, 0, 0, 0, 0})) << "nothing is seen while the group waits for its commit";
    EXPECT_EQ(committedTransactions() - before, 1) << "one commit, counted by the database";
    EXPECT_EQ(receiver->Group()->Commits(), 1);
    EXPECT_EQ(receiver->Group()->MessagesCommitted(), 5);
    QStringList got = items();
    got.sort();
    EXPECT_EQ(got, (QStringList{"6421000||Windows-1252|first|1", "6421000||Windows-1252|one two three|1",
                                "6421000||Windows-1252|second|1"}))
        << "the parts are joined in the same commit";
    EXPECT_EQ(rowCount("SMSSegmentCache"), 0);

    // A message on its own has a commit of its own.
    EXPECT_TRUE(whole("alone", "3"));
    // Still measured from the start of the test: one commit for the group of five and one for this
    // message.
    EXPECT_EQ(committedTransactions() - before, 2);
}

// Two receivers (two modems, or two services) store the two parts of one
// message at the same moment, each in its own batch: neither batch sees the
// other's part, and the set is joined once both are committed.
TEST_P(Receiver, PartsStoredAtOnceByTwoReceiversAreJoinedAfterTheirCommits)
{
    if (isSQLite())
        GTEST_SKIP() << "SQLite lets one writer at a time: the second batch sees the first's part";
    // Each commit waits a second, so that both batches are written before either ends.
    exec("CREATE FUNCTION slow_commit() RETURNS trigger AS $$ BEGIN PERFORM pg_sleep(1); RETURN NULL; END $$ "
         "LANGUAGE plpgsql");
    // A deferred constraint trigger runs at the commit and not at the insert, so the pause falls
    // after the part is written and before others can see it. An ordinary trigger would sleep
    // during the insert and leave the overlap to chance.
    exec("CREATE CONSTRAINT TRIGGER slow_commit AFTER INSERT ON SMSQueue DEFERRABLE INITIALLY DEFERRED "
         "FOR EACH ROW EXECUTE FUNCTION slow_commit()");
    std::atomic<int> stored{0};
    std::vector<std::unique_ptr<QThread>> receivers;
    for (const int number : {1, 2}) {
        receivers.emplace_back(QThread::create([this, number, &stored] {
            {
                // Each thread has a handler and receiver of its own. The inner block destroys both
                // before the thread closes its cached connections, which they may still be using
                // until then.
                std::unique_ptr<DataHandler> data = makeHandler();
                InboundReceiver own(*data, InboundReceiver::Options{queue, true, true});
                if (own.StoreSMSSegment("2026-12-14 10:00:05", "Modem " + QString::number(number),
                                        "26/12/14,10:00:0" + QString::number(number), "+6421000", "Windows-1252",
                                        "7-bit GSM", "91", "2", QString::number(number),
                                        number == 1 ? "one " : "two", "1"))
                    ++stored;
            }
            SqlDataAccess::CloseCachedConnections();
        }));
    }
    for (auto& receiver : receivers)
        receiver->start();
    for (auto& receiver : receivers)
        ASSERT_TRUE(receiver->wait(30000));
    // The threads only count their successes, and the checks are made here once both have ended.
    // The join has to come from whichever receiver finds both parts committed, and must happen
    // once although both may look.
    ASSERT_EQ(stored, 2);
    EXPECT_EQ(items(), QStringList{"6421000||Windows-1252|one two|1"});
    EXPECT_EQ(rowCount("SMSSegmentCache"), 0);
}

TEST_P(Receiver, AMessageThatCannotBeWrittenGoesToTheFileQueueAlone)
{
    const QString tooLong(300, u's'); // longer than a source may be
    const QList<bool> results = storeTogether({[&] { return whole("kept", "1"); },
                                               [&] { return whole("refused", "2", "7-bit GSM", tooLong); },
                                               [&] { return whole("kept too", "3"); }});
    EXPECT_EQ(results, QList<bool>({true, true, true})) << "the refused one is safe in its file";
    EXPECT_EQ(items(), (QStringList{"6421000||Windows-1252|kept|1", "6421000||Windows-1252|kept too|1"}));
    // The refused message must not take its neighbours with it: the two others still go through in
    // the group's single commit, in their order.
    EXPECT_EQ(receiver->Group()->Commits(), 1);
    const QStringList files = queueFiles("*.smi");
    ASSERT_EQ(files.size(), 1);
    filequeue::FileQHandler reader;
    reader.FilePath = queue;
    QString contents;
    ASSERT_TRUE(reader.ReadFile(files.first(), contents));
    // The file keeps all 300 characters of the source, so nothing was cut to make the message fit.
    EXPECT_TRUE(contents.contains(tooLong));
}

TEST_P(Receiver, AFailedCommitStoresNoneOfItsGroupAndTheyAreTakenWhenOfferedAgain)
{
    refuseCommits();
    const auto offer = [&] {
        return storeTogether({[&] { return whole("again", "1"); }, [&] { return part(1, "one "); },
                              [&] { return whole("and again", "2"); }});
    };
    // Unlike a database that is away, a commit that fails sends nothing to the file queue. All
    // three offers return false, the part included, and the failure is logged once for the group.
    EXPECT_EQ(offer(), QList<bool>({false, false, false}));
    EXPECT_EQ(rowCount("SMSQueue"), 0);
    EXPECT_EQ(rowCount("SMSSegmentCache"), 0);
    EXPECT_TRUE(QDir(queue).entryList(QDir::Files).isEmpty()) << "left on the modem, not put in files";
    EXPECT_EQ(loggedWith("the commit failed"), 1);
    EXPECT_EQ(receiver->Group()->Commits(), 0);

    acceptCommits();
    EXPECT_EQ(offer(), QList<bool>({true, true, true}));
    EXPECT_EQ(offer(), QList<bool>({true, true, true})) << "offered once more: counted as stored";
    EXPECT_EQ(items(), (QStringList{"6421000||Windows-1252|again|1", "6421000||Windows-1252|and again|1"}));
    // Part 1 was offered three times, once in vain, and waits for its missing parts as a single
    // cached row.
    EXPECT_EQ(rowCount("SMSSegmentCache"), 1);
}

TEST_P(Receiver, TheRulesHostIsWokenOnceItsGroupIsCommittedAndNotForAFailedOne)
{
    // The folder for the run files has to exist before the listener can be opened in it.
    ASSERT_TRUE(QDir().mkpath(home::runDir()));
    wake::Listener rulesHost(wake::Program::RulesHost);
    QString error;
    ASSERT_TRUE(rulesHost.listen(error)) << error.toStdString();
    QList<int> storedAtWake;
    // Recording the row count at the moment of waking checks two things at once: the length of the
    // list gives the number of wake-ups, and the value shows whether the rows were committed by
    // then.
    QObject::connect(&rulesHost, &wake::Listener::woken, [&] { storedAtWake.append(rowCount("SMSQueue")); });

    refuseCommits();
    EXPECT_EQ(storeTogether({[&] { return whole("refused", "1"); }}), QList<bool>({false}));
    runQueuedEvents();
    EXPECT_TRUE(storedAtWake.isEmpty()) << "nothing was stored, nobody is woken";

    acceptCommits();
    EXPECT_EQ(storeTogether({[&] { return whole("one", "1"); }, [&] { return whole("two", "2"); }}),
              QList<bool>({true, true}));
    runQueuedEvents();
    EXPECT_EQ(storedAtWake, QList<int>({2})) << "one wake-up for the group, after its commit";
}

// A received text holding U+0000, which PostgreSQL cannot keep, is stored
// once with U+FFFD in its place, the same on both databases, whether it
// comes whole, in parts or through the file queue.
TEST_P(Receiver, ANulInAReceivedTextIsStoredOnceAsTheReplacementCharacter)
{
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    const QString replaced = QStringLiteral("a") + QChar(QChar::ReplacementCharacter) + QStringLiteral("b");
    ASSERT_TRUE(whole(withNul, "26/12/14,10:00:00+52", "UCS2 16-Bit"));
    // The repeat still holds U+0000 while the stored row holds U+FFFD, so it is recognised only if
    // both are compared in the same form.
    ASSERT_TRUE(whole(withNul, "26/12/14,10:00:00+52", "UCS2 16-Bit")) << "offered again";
    ASSERT_TRUE(part(2, withNul, "78"));
    ASSERT_TRUE(part(1, "one ", "78"));
    ASSERT_TRUE(part(3, "!", "78"));
    EXPECT_TRUE(QDir(queue).entryList(QDir::Files).isEmpty()) << "stored, not put in files";

    breakDatabase();
    ASSERT_TRUE(whole(withNul + " later", "26/12/14,11:00:00+52", "UCS2 16-Bit"));
    restoreDatabase();
    EXPECT_EQ(drain(), 1);
    EXPECT_TRUE(QDir(queue).entryList(QDir::Files).isEmpty());

    QStringList got = items();
    got.sort();
    // The longer Unicode row sorts first because the blank before "later" comes before the bar
    // that ends the shorter body. The replacement inside part 2 survives the joining.
    EXPECT_EQ(got, (QStringList{"6421000||Unicode|" + replaced + " later|32", "6421000||Unicode|" + replaced + "|1",
                                "6421000||Windows-1252|one " + replaced + "!|1"}));
}

TESSEL_ON_BOTH_DATABASES(Receiver);

} // namespace
} // namespace tessel::test
