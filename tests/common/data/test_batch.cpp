// Procedure calls grouped into one commit (DataBatch), on both databases.
#include "common/data/dbfixture.h"
#include "common/data/gwitemtest.h"
#include "platform/data/adotypes.h"
#include "platform/data/connectionpool.h"
#include "platform/data/dataerrors.h"
#include "platform/data/sqldataaccess.h"

#include <QDeadlineTimer>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <functional>
#include <optional>

namespace tessel::test {
namespace {

class Batch : public GWItemTest {
protected:
    Batch() : GWItemTest(1000) {}

    // Ends every session of the test database but the fixture's own, and
    // waits until the server has closed them.
    void terminateOtherSessions()
    {
        QSqlQuery q(direct());
        const QString others = QStringLiteral("FROM pg_stat_activity WHERE datname = current_database() "
                                              "AND pid <> pg_backend_pid()");
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT pg_terminate_backend(pid) ") + others));
        QDeadlineTimer deadline(10000);
        for (;;) {
            ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) ") + others) && q.next());
            if (q.value(0).toInt() == 0)
                return;
            ASSERT_FALSE(deadline.hasExpired()) << "the terminated sessions did not end";
            QThread::msleep(10);
        }
    }
};

TEST_P(Batch, CallsAreKeptTogetherAndOnlyOnCommit)
{
    {
        DataBatch batch;
        ASSERT_TRUE(writeItem(QStringLiteral("alice@tessel.domain")));
        ASSERT_TRUE(writeItem(QStringLiteral("bob@tessel.domain")));
        EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 0) << "visible before the commit";
        batch.Commit();
    }
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 2);
    // The connection serves calls on their own again.
    EXPECT_TRUE(writeItem(QStringLiteral("carol@tessel.domain")));
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 3);
}

// The settings naming the database change while a batch on it is open: its
// calls still go into it, not to the newly named database beside it.
TEST_P(Batch, CallsStayInTheBatchWhenTheConfiguredDatabaseChanges)
{
    {
        DataBatch batch;
        ASSERT_TRUE(writeItem(QStringLiteral("alice@tessel.domain")));
        if (isSQLite())
            writeDatabaseSetting(QStringLiteral("ODBJETFile"), home().filePath(QStringLiteral("elsewhere.db")));
        else
            writeDatabaseSetting(QStringLiteral("ODBSQLDB"), QStringLiteral("tessel_elsewhere"));
        EXPECT_TRUE(writeItem(QStringLiteral("bob@tessel.domain")));
        batch.Commit();
    }
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 2);
}

// A failing call is undone back to its own mark: on PostgreSQL a failure
// spoils the whole transaction unless it is, so the calls after it would
// not commit.
TEST_P(Batch, AFailingCallUndoesOnlyItself)
{
    exec(QStringLiteral("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES (5, 'Five', 'NZ')"));
    const std::pair<const char*, std::function<void()>> failures[] = {
        {"a query the database refuses",
         [this] {
             EXPECT_THROW(dh->EvaluateSQL(QStringLiteral("INSERT INTO Prefixes (Prefix, NetworkID) VALUES ('+64', 999)")),
                          ComError);
         }},
        {"a write the database refuses",
         [this] { EXPECT_FALSE(writeItem(QString(5000, u'x') + QStringLiteral("@tessel.domain"))); }},
    };
    for (const auto& [name, fail] : failures) {
        SCOPED_TRACE(name);
        exec(QStringLiteral("DELETE FROM GWQueue"));
        {
            DataBatch batch;
            ASSERT_TRUE(writeItem(QStringLiteral("alice@tessel.domain")));
            fail();
            ASSERT_TRUE(writeItem(QStringLiteral("bob@tessel.domain")));
            batch.Commit();
        }
        EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 2);
        EXPECT_EQ(rowCount(QStringLiteral("Prefixes")), 0);
    }
}

// A procedure of several statements fails at a later one: what its earlier
// statements wrote goes with it, and the batch's calls before and after it
// are kept.
TEST_P(Batch, AFailingCallOfSeveralStatementsUndoesItsEarlierOnesAlone)
{
    // A store's second statement (its id's record) is refused.
    exec(isSQLite() ? QStringLiteral("CREATE TRIGGER RefuseId BEFORE INSERT ON SMSReceivedIDs "
                                     "WHEN NEW.MessageID = 'refused-id' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    : QStringLiteral("ALTER TABLE SMSReceivedIDs ADD CONSTRAINT RefuseId "
                                     "CHECK (MessageID <> 'refused-id') NOT VALID"));
    // Through the data handler (its writes go as groups) and as a call of
    // its own.
    const auto throughHandler = [this](const QString& id) {
        return dh->StoreInboundSMSItem(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("Modem 1"), id,
                                       QStringLiteral("Windows-1252"), QStringLiteral("447700900001"), QString(),
                                       QString(), QString(), QStringLiteral("Body"), QStringLiteral("1"),
                                       QStringLiteral("00"));
    };
    const auto alone = [](const QString& id) {
        SqlDataAccess access;
        qint32 commandType = ado::CmdStoredProc;
        SPParameters params;
        for (const char* name : {"DTReceived", "FromName", "ToAddress", "Subject", "RawData", "SendDT"})
            params.append({QLatin1String(name), ado::VarChar, 1, QString()});
        params.append({QStringLiteral("Source"), ado::VarChar, 255, QStringLiteral("Modem 1")});
        params.append({QStringLiteral("MessageID"), ado::VarChar, 255, id});
        params.append({QStringLiteral("DataCoding"), ado::VarChar, 255, QStringLiteral("00")});
        params.append({QStringLiteral("Content"), ado::VarChar, 255, QStringLiteral("Windows-1252")});
        params.append({QStringLiteral("FromAddress"), ado::VarChar, 255, QStringLiteral("447700900001")});
        params.append({QStringLiteral("Body"), ado::VarChar, 255, QStringLiteral("Body")});
        params.append({QStringLiteral("Direction"), ado::VarChar, 1, QStringLiteral("I")});
        params.append({QStringLiteral("Connector"), ado::SmallInt, 2, QStringLiteral("1")});
        try {
            access.ExecuteSP(QStringLiteral("SMS_StoreInboundSMSItem"), QString(), commandType, params);
            return true;
        } catch (const ComError&) {
            return false;
        }
    };
    const std::pair<const char*, std::function<bool(const QString&)>> paths[] = {
        {"through the data handler", throughHandler}, {"as a call of its own", alone}};
    for (const auto& [name, store] : paths) {
        SCOPED_TRACE(name);
        exec(QStringLiteral("DELETE FROM GWQueue"));
        exec(QStringLiteral("DELETE FROM SMSQueue"));
        exec(QStringLiteral("DELETE FROM SMSReceivedIDs"));
        {
            DataBatch batch;
            ASSERT_TRUE(writeItem(QStringLiteral("alice@tessel.domain")));
            EXPECT_FALSE(store(QStringLiteral("refused-id")));
            ASSERT_TRUE(store(QStringLiteral("kept-id")));
            ASSERT_TRUE(writeItem(QStringLiteral("bob@tessel.domain")));
            batch.Commit();
        }
        EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 2);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE MessageID = 'refused-id'")).toInt(), 0);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE MessageID = 'kept-id'")).toInt(), 1);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM SMSReceivedIDs WHERE MessageID = 'kept-id'")).toInt(), 1);
    }
}

TEST_P(Batch, ABatchEndedWithoutCommitKeepsNothing)
{
    {
        DataBatch batch;
        ASSERT_TRUE(writeItem(QStringLiteral("alice@tessel.domain")));
    }
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 0);
    EXPECT_TRUE(writeItem(QStringLiteral("bob@tessel.domain")));
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 1);
}

TEST_P(Batch, AScopeLeftWithoutReleaseIsUndoneAloneInTheBatch)
{
    {
        DataBatch batch;
        {
            DataSavepoint kept;
            ASSERT_TRUE(writeItem(QStringLiteral("alice@tessel.domain")));
            kept.Release();
        }
        {
            DataSavepoint failed;
            ASSERT_TRUE(writeItem(QStringLiteral("bob@tessel.domain")));
            // A failing call inside the scope leaves the scope usable.
            EXPECT_THROW(dh->EvaluateSQL(QStringLiteral("INSERT INTO Prefixes (Prefix, NetworkID) VALUES ('+64', 999)")),
                         ComError);
        }
        {
            DataSavepoint kept;
            ASSERT_TRUE(writeItem(QStringLiteral("carol@tessel.domain")));
            kept.Release();
        }
        // Scopes around nothing, nested, released or left, undo only their own work.
        { DataSavepoint empty; }
        {
            DataSavepoint empty;
            empty.Release();
        }
        {
            DataSavepoint left;
            {
                DataSavepoint inner;
                inner.Release();
            }
            ASSERT_TRUE(writeItem(QStringLiteral("dave@tessel.domain")));
        }
        {
            DataSavepoint kept;
            ASSERT_TRUE(writeItem(QStringLiteral("erin@tessel.domain")));
            {
                DataSavepoint left;
                ASSERT_TRUE(writeItem(QStringLiteral("frank@tessel.domain")));
            }
            { DataSavepoint inner; }
            kept.Release();
        }
        batch.Commit();
    }
    QStringList written = column(dh->GetGWItems(QStringLiteral("I")), "ToAddress");
    written.sort();
    EXPECT_EQ(written, QStringList({QStringLiteral("alice@tessel.domain"), QStringLiteral("carol@tessel.domain"),
                                    QStringLiteral("erin@tessel.domain")}));
}

// A statement of a procedure fails in a scope: the failure carries the
// database's own message and names the table, the procedure's other
// statement is undone with it, and the scope and the batch go on.
TEST_P(Batch, AFailingProcedureInAScopeIsReportedAndUndoneAlone)
{
    SqlDataAccess access;
    qint32 commandType = ado::CmdStoredProc;
    SPParameters prefix{{QStringLiteral("PrefixID"), ado::SmallInt, 2, QStringLiteral("0")},
                        {QStringLiteral("Prefix"), ado::VarChar, 255, QStringLiteral("+64")},
                        {QStringLiteral("NetworkID"), ado::SmallInt, 2, QStringLiteral("999")},
                        {QStringLiteral("LocalNetwork"), ado::SmallInt, 2, QStringLiteral("0")}};
    {
        DataBatch batch;
        DataSavepoint scope;
        ASSERT_TRUE(writeItem(QStringLiteral("alice@tessel.domain")));
        try {
            access.ExecuteSP(QStringLiteral("SMS_WritePrefix"), QString(), commandType, prefix);
            ADD_FAILURE() << "a prefix of an unknown network was written";
        } catch (const ComError& e) {
            EXPECT_EQ(e.number(), error::IntegrityViolation) << e.what();
            EXPECT_TRUE(e.description().contains(QLatin1String("Networks"))) << e.what();
            EXPECT_TRUE(e.description().contains(QLatin1String("foreign key"), Qt::CaseInsensitive)) << e.what();
        }
        ASSERT_TRUE(writeItem(QStringLiteral("bob@tessel.domain")));
        scope.Release();
        batch.Commit();
    }
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 2);
    EXPECT_EQ(rowCount(QStringLiteral("Prefixes")), 0);
}

// A group of calls ends as the same calls made one by one would: a call
// that fails (on the server, or on its values before it) is undone alone
// and keeps its failure; the others are kept, or with stopAtFailure the
// ones after the failure do not run. In a batch, in a scope, or alone.
TEST_P(Batch, AGroupOfCallsEndsAsTheCallsOneByOne)
{
    exec(QStringLiteral("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES (5, 'Five', 'NZ')"));
    auto prefix = [](const char* text, const char* network) {
        return ProcedureCall(QStringLiteral("SMS_WritePrefix"),
                             {{QStringLiteral("PrefixID"), ado::SmallInt, 2, QStringLiteral("0")},
                              {QStringLiteral("Prefix"), ado::VarChar, 255, QString::fromLatin1(text)},
                              {QStringLiteral("NetworkID"), ado::SmallInt, 2, QString::fromLatin1(network)},
                              {QStringLiteral("LocalNetwork"), ado::SmallInt, 2, QStringLiteral("0")}});
    };
    enum class Where { Alone, Batch, Scope };
    struct Case {
        const char* name;
        Where where;
        bool failures; // with the two failing calls
        bool stopAtFailure;
        std::vector<int> ran; // 1 ran and succeeded, 0 ran and failed, -1 not run
        QStringList kept;
    };
    const QStringList all{QStringLiteral("+641"), QStringLiteral("+643"), QStringLiteral("+645")};
    const Case cases[] = {
        {"alone", Where::Alone, true, false, {1, 0, 1, 0, 1}, all},
        {"batch", Where::Batch, true, false, {1, 0, 1, 0, 1}, all},
        {"scope", Where::Scope, true, false, {1, 0, 1, 0, 1}, all},
        {"batch, none failing", Where::Batch, false, false, {1, 1, 1}, all},
        {"batch, stop at failure", Where::Batch, true, true, {1, 0, -1, -1, -1}, {QStringLiteral("+641")}},
        {"alone, stop at failure", Where::Alone, true, true, {1, 0, -1, -1, -1}, {QStringLiteral("+641")}},
    };
    SqlDataAccess access;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("DELETE FROM Prefixes"));
        std::vector<ProcedureCall> calls;
        calls.push_back(prefix("+641", "5"));
        if (c.failures)
            calls.push_back(prefix("+642", "999")); // no such network
        calls.push_back(prefix("+643", "5"));
        if (c.failures)
            calls.push_back(prefix("+644", "five")); // no number
        calls.push_back(prefix("+645", "5"));
        {
            std::optional<DataBatch> batch;
            std::optional<DataSavepoint> scope;
            if (c.where != Where::Alone)
                batch.emplace();
            if (c.where == Where::Scope)
                scope.emplace();
            access.ExecuteSPs(QString(), calls, c.stopAtFailure);
            if (scope)
                scope->Release();
            if (batch)
                batch->Commit();
        }
        ASSERT_EQ(calls.size(), c.ran.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].ran, c.ran[i] >= 0) << i;
            EXPECT_EQ(calls[i].succeeded(), c.ran[i] == 1) << i;
        }
        if (c.failures && c.ran[1] == 0) {
            EXPECT_EQ(calls[1].failure->number(), error::IntegrityViolation) << calls[1].failure->what();
        }
        if (c.failures && c.ran[3] == 0) {
            EXPECT_EQ(calls[3].failure->number(), dataerror::ConversionFailed) << calls[3].failure->what();
        }
        QSqlQuery q(direct());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT Prefix FROM Prefixes ORDER BY Prefix")));
        QStringList kept;
        while (q.next())
            kept << q.value(0).toString();
        EXPECT_EQ(kept, c.kept);
    }
}

// The handler's group of writes reports each failing write as its single
// method does, and gives each write's success.
TEST_P(Batch, AGroupOfWritesReportsEachFailureAsItsMethodDoes)
{
    EventRecorder recorder(*dh);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop at failure" : "run on");
        recorder.events.clear();
        std::vector<DataHandler::PlannedWrite> writes;
        for (const char* cost : {"0.09", "no amount", "0.10"}) {
            QString money = QString::fromLatin1(cost);
            writes.push_back(*dh->PlanSetTLItemStatus(QString(), QStringLiteral("O"), QStringLiteral("1"),
                                                      QStringLiteral("A1"), QStringLiteral("+6421"), money));
        }
        writes.push_back(dh->PlanRemoveSMSItem(QStringLiteral("1")));
        std::vector<bool> done;
        {
            DataBatch batch;
            done = dh->RunWrites(writes, stop);
            batch.Commit();
        }
        EXPECT_EQ(done, (stop ? std::vector<bool>{true, false, false, false}
                              : std::vector<bool>{true, false, true, true}));
        ASSERT_EQ(recorder.events.size(), 1);
        EXPECT_TRUE(recorder.events.front().message.contains(
            QLatin1String("Unable to change TransLog item status due to a database error")))
            << recorder.events.front().message.toStdString();
    }
}

// A queued SMS and its log entry as the e-mail rule stores them: one group
// in the item's scope. A log entry that cannot be made ready (the setting
// EncryptTrans is no number) fails alone, reported as WriteTransLog reports
// it, before the database is reached; a log entry the database refuses is
// undone alone. Either way the SMS stays, and the writes after it still run
// unless the group stops at a failure.
TEST_P(Batch, AStoreGroupUndoesAFailingLogEntryAloneAndKeepsItsSms)
{
    // The database refuses the log entry for this number only.
    exec(isSQLite() ? QStringLiteral("CREATE TRIGGER NoLog BEFORE INSERT ON TransLog WHEN NEW.ToAddress = '+642' "
                                     "BEGIN SELECT RAISE(ABORT, 'full'); END")
                    : QStringLiteral("ALTER TABLE TransLog ADD CONSTRAINT NoLog CHECK (ToAddress <> '+642') NOT VALID"));
    struct Case {
        const char* name;
        const char* encryptTrans;
        bool stopAtFailure;
        std::vector<bool> done; // SMS and log entry of three numbers
        qint64 queued;
        qint64 logged;
        qsizetype reported;
    };
    const Case cases[] = {
        {"refused by the database", "1", false, {true, true, true, false, true, true}, 3, 2, 1},
        {"not ready", "abc", false, {true, false, true, false, true, false}, 3, 0, 3},
        {"refused, stop at failure", "1", true, {true, true, true, false, false, false}, 2, 1, 1},
        {"not ready, stop at failure", "abc", true, {true, false, false, false, false, false}, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("DELETE FROM SMSQueue"));
        exec(QStringLiteral("DELETE FROM TransLog"));
        writeDatabaseSetting(QStringLiteral("EncryptTrans"), QString::fromLatin1(c.encryptTrans));
        std::unique_ptr<DataHandler> handler = makeHandler(1000); // reads the setting afresh
        EventRecorder events(*handler);
        std::vector<DataHandler::PlannedWrite> writes;
        for (const char* number : {"+641", "+642", "+643"}) {
            const QString id = QStringLiteral("msg") + QString::fromLatin1(number).mid(1);
            writes.push_back(handler->PlanWriteSMSItem(QString(), QStringLiteral("Bench"), id,
                                                       QStringLiteral("Windows-1252"), QStringLiteral("a@b.example"),
                                                       QString(), QString::fromLatin1(number), QString(),
                                                       QStringLiteral("text"), QStringLiteral("O")));
            QString cost;
            std::optional<DataHandler::PlannedWrite> logged = handler->PlanWriteTransLog(
                QString(), id, QStringLiteral("Windows-1252"), QStringLiteral("a@b.example"), QString(),
                QString::fromLatin1(number), QString(), QStringLiteral("Hi"), QStringLiteral("text"),
                QStringLiteral("O"), QString(), cost, QStringLiteral("0"), QStringLiteral("0"));
            ASSERT_TRUE(logged.has_value());
            writes.push_back(std::move(*logged));
        }
        std::vector<bool> done;
        {
            DataBatch batch;
            DataSavepoint scope;
            done = handler->RunWrites(writes, c.stopAtFailure);
            scope.Release();
            batch.Commit();
        }
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(rowCount(QStringLiteral("SMSQueue")), c.queued);
        EXPECT_EQ(rowCount(QStringLiteral("TransLog")), c.logged);
        ASSERT_EQ(events.events.size(), c.reported);
        for (const LoggedEvent& event : events.events)
            EXPECT_TRUE(event.message.startsWith(QStringLiteral("Unable to add TransLog item due to a database error: [")))
                << event.message.toStdString();
    }
}

// The groups of a message's recipients as the e-mail rule stores them:
// they leave together, and a group failing in the middle ends as it would
// alone (refused by the database or failing on its values, its SMS or its
// log entry), reported once; the groups before it are kept, the ones after
// it do not run and keep their writes, and run again they are stored once.
TEST_P(Batch, AGroupFailingAmongGroupsEndsAsAloneAndTheRestRunOnce)
{
    enum class Fault { SmsRefused, LogRefused, SmsValues, LogNotReady };
    struct Case {
        const char* name;
        Fault fault;
        qsizetype failing; // the first group is the first work of the scope
        std::vector<bool> failedDone; // the failing group's SMS and log entry
        bool smsKept;
        const char* report;
    };
    const char* const smsReport = "Unable to add SMS item due to a database error: [";
    const char* const logReport = "Unable to add TransLog item due to a database error: [";
    const Case cases[] = {
        {"SMS refused", Fault::SmsRefused, 2, {false, false}, false, smsReport},
        {"log entry refused", Fault::LogRefused, 2, {true, false}, true, logReport},
        {"SMS values fail", Fault::SmsValues, 2, {false, false}, false, smsReport},
        {"log entry not ready", Fault::LogNotReady, 2, {true, false}, true, logReport},
        {"first SMS refused", Fault::SmsRefused, 0, {false, false}, false, smsReport},
        {"first log entry refused", Fault::LogRefused, 0, {true, false}, true, logReport},
        {"first SMS values fail", Fault::SmsValues, 0, {false, false}, false, smsReport},
    };
    const QStringList numbers{"+641", "+642", "+643", "+644", "+645"};
    EventRecorder events(*dh);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.events.clear();
        exec(QStringLiteral("DELETE FROM SMSQueue"));
        exec(QStringLiteral("DELETE FROM TransLog"));
        const QString refused = numbers[c.failing];
        const QString table = c.fault == Fault::SmsRefused ? QStringLiteral("SMSQueue") : QStringLiteral("TransLog");
        const bool byDatabase = c.fault == Fault::SmsRefused || c.fault == Fault::LogRefused;
        if (isSQLite()) {
            exec(QStringLiteral("DROP TRIGGER IF EXISTS Refuse"));
            if (byDatabase)
                exec(QStringLiteral("CREATE TRIGGER Refuse BEFORE INSERT ON %1 WHEN NEW.ToAddress = '%2' "
                                    "BEGIN SELECT RAISE(ABORT, 'full'); END")
                         .arg(table, refused));
        } else {
            exec(QStringLiteral("ALTER TABLE SMSQueue DROP CONSTRAINT IF EXISTS Refuse"));
            exec(QStringLiteral("ALTER TABLE TransLog DROP CONSTRAINT IF EXISTS Refuse"));
            if (byDatabase)
                exec(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT Refuse CHECK (ToAddress <> '%2') NOT VALID")
                         .arg(table, refused));
        }
        std::vector<std::vector<DataHandler::PlannedWrite>> groups;
        for (qsizetype n = 0; n < numbers.size(); ++n) {
            const QString id = QStringLiteral("msg%1").arg(n);
            const bool faulty = n == c.failing;
            std::vector<DataHandler::PlannedWrite> group{dh->PlanWriteSMSItem(
                QString(), QStringLiteral("Test"), id, QStringLiteral("Windows-1252"), QStringLiteral("a@b.example"),
                QString(), numbers[n], QString(), QStringLiteral("text"), QStringLiteral("O"), QString(),
                QStringLiteral("0"), QString(),
                faulty && c.fault == Fault::SmsValues ? QStringLiteral("not a date") : QString())};
            QString cost;
            std::optional<DataHandler::PlannedWrite> logged = dh->PlanWriteTransLog(
                QString(), id, QStringLiteral("Windows-1252"), QStringLiteral("a@b.example"), QString(), numbers[n],
                QString(), QStringLiteral("Hi"), QStringLiteral("text"), QStringLiteral("O"), QString(), cost,
                QStringLiteral("0"), QStringLiteral("0"));
            ASSERT_TRUE(logged.has_value());
            if (faulty && c.fault == Fault::LogNotReady)
                logged->unready = ComError(error::GenericFailure, QStringLiteral("Test"), QStringLiteral("no key"));
            group.push_back(std::move(*logged));
            groups.push_back(std::move(group));
        }
        std::vector<std::vector<bool>> done;
        {
            DataBatch batch;
            DataSavepoint scope;
            ASSERT_EQ(dh->RunWriteGroups(groups, done), size_t(c.failing) + 1);
            for (qsizetype g = 0; g < c.failing; ++g)
                EXPECT_EQ(done[size_t(g)], (std::vector<bool>{true, true})) << g;
            EXPECT_EQ(done[size_t(c.failing)], c.failedDone);
            ASSERT_EQ(events.events.size(), 1);
            EXPECT_TRUE(events.events.front().message.startsWith(QLatin1String(c.report)))
                << events.events.front().message.toStdString();
            groups.erase(groups.begin(), groups.begin() + c.failing + 1);
            EXPECT_EQ(dh->RunWriteGroups(groups, done), groups.size()) << "the rest, run again";
            for (const std::vector<bool>& flags : done)
                EXPECT_EQ(flags, (std::vector<bool>{true, true}));
            scope.Release();
            batch.Commit();
        }
        EXPECT_EQ(events.events.size(), 1);
        // The recipients a table holds a row for, each checked to be there once.
        const auto recipients = [this](const char* table) {
            QSqlQuery q(direct());
            QStringList found;
            EXPECT_TRUE(q.exec(QStringLiteral("SELECT ToAddress, COUNT(*) FROM %1 GROUP BY ToAddress ORDER BY ToAddress")
                                   .arg(QLatin1String(table))));
            while (q.next()) {
                found << q.value(0).toString();
                EXPECT_EQ(q.value(1).toInt(), 1) << table << ": " << q.value(0).toString().toStdString();
            }
            return found;
        };
        QStringList stored = numbers;
        stored.removeAt(c.failing);
        EXPECT_EQ(recipients("TransLog"), stored);
        const QStringList queued = recipients("SMSQueue");
        if (c.smsKept)
            stored = numbers;
        EXPECT_EQ(queued, stored);
    }
}

// Groups that were a scope's first work are still undone with the scope
// when it ends without Release; the batch's other work stays.
TEST_P(Batch, GroupsInAScopeLeftWithoutReleaseAreUndoneWithIt)
{
    std::vector<std::vector<DataHandler::PlannedWrite>> groups;
    for (const char* number : {"+641", "+642"})
        groups.push_back({dh->PlanWriteSMSItem(QString(), QStringLiteral("Test"), QString::fromLatin1(number),
                                               QStringLiteral("Windows-1252"), QStringLiteral("a@b.example"),
                                               QString(), QString::fromLatin1(number), QString(),
                                               QStringLiteral("text"), QStringLiteral("O"))});
    {
        DataBatch batch;
        EXPECT_TRUE(writeItem(QStringLiteral("kept@tessel.domain")));
        {
            DataSavepoint scope;
            std::vector<std::vector<bool>> done;
            EXPECT_EQ(dh->RunWriteGroups(groups, done), groups.size());
            EXPECT_TRUE(writeItem(QStringLiteral("undone@tessel.domain")));
        }
        batch.Commit();
    }
    EXPECT_EQ(rowCount(QStringLiteral("SMSQueue")), 0);
    QSqlQuery q(direct());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT ToAddress FROM GWQueue")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("kept@tessel.domain"));
    EXPECT_FALSE(q.next());
}

TEST_P(Batch, AReleasedScopeIsStillLostWithItsBatch)
{
    {
        DataBatch batch;
        DataSavepoint scope;
        ASSERT_TRUE(writeItem(QStringLiteral("alice@tessel.domain")));
        scope.Release();
    }
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 0);
}

TEST_P(Batch, AScopeNeedsAnOpenBatch)
{
    EXPECT_THROW(DataSavepoint{}, ComError);
    {
        DataBatch batch;
        batch.Commit();
    }
    EXPECT_THROW(DataSavepoint{}, ComError);
}

class PostgresBatch : public Batch {};

TEST_P(PostgresBatch, ALostConnectionLosesTheBatchAndWritesNothingBesideIt)
{
    {
        DataBatch batch;
        ASSERT_TRUE(writeItem(QStringLiteral("alice@tessel.domain")));
        terminateOtherSessions();
        if (HasFatalFailure())
            return;
        // Neither in the broken batch nor, behind its back, on a new connection.
        EXPECT_FALSE(writeItem(QStringLiteral("bob@tessel.domain")));
        EXPECT_FALSE(writeItem(QStringLiteral("carol@tessel.domain")));
        EXPECT_THROW(batch.Commit(), ComError);
    }
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 0);
    EXPECT_TRUE(writeItem(QStringLiteral("dave@tessel.domain")));
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 1);
}

TEST_P(PostgresBatch, AConnectionLostInAScopeLosesTheBatch)
{
    {
        DataBatch batch;
        std::optional<DataSavepoint> scope(std::in_place);
        ASSERT_TRUE(writeItem(QStringLiteral("alice@tessel.domain")));
        terminateOtherSessions();
        if (HasFatalFailure())
            return;
        EXPECT_FALSE(writeItem(QStringLiteral("bob@tessel.domain")));
        EXPECT_THROW(scope->Release(), ComError);
        scope.reset();
        EXPECT_THROW(batch.Commit(), ComError);
    }
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 0);
    EXPECT_TRUE(writeItem(QStringLiteral("dave@tessel.domain")));
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 1);
}

// Something aborted the batch's transaction on the server without the layer
// seeing it fail (here a statement sent on the batch's own session): the
// server answers its COMMIT with ROLLBACK, which must not pass for a commit.
TEST_P(PostgresBatch, ATransactionTheServerAbortedIsNotReportedCommitted)
{
    {
        DataBatch batch;
        ASSERT_TRUE(writeItem(QStringLiteral("alice@tessel.domain")));
        bool reused = false;
        PooledConnection& conn = connectionpool::acquire(resolveConnection(QString()), 5000, reused);
        PGresult* failed = PQexec(connectionpool::postgresSession(conn), "SELECT 1/0");
        ASSERT_EQ(PQresultStatus(failed), PGRES_FATAL_ERROR);
        PQclear(failed);
        EXPECT_THROW(batch.Commit(), ComError);
    }
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 0);
    // The connection serves the next call.
    EXPECT_TRUE(writeItem(QStringLiteral("bob@tessel.domain")));
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 1);
}

// A batch that sends its writes ahead takes each write as done and sends it
// with the next exchange. A write the database then refuses, or a scope
// left unreleased after it changed something (such a batch marks no
// savepoints), spoils the batch: its commit fails, nothing of it is kept,
// and the caller is told to run the work again.
TEST_P(Batch, WritesSentAheadHoldOrTheBatchKeepsNothing)
{
    exec(isSQLite() ? QStringLiteral("CREATE TRIGGER NoBob BEFORE INSERT ON GWQueue "
                                     "WHEN NEW.ToAddress = 'bob@tessel.domain' BEGIN SELECT RAISE(ABORT, 'no bob'); END")
                    : QStringLiteral("ALTER TABLE GWQueue ADD CONSTRAINT NoBob CHECK (ToAddress <> 'bob@tessel.domain') "
                                     "NOT VALID"));
    const auto released = [this](const char* to) {
        DataSavepoint scope;
        EXPECT_TRUE(writeItem(QString::fromLatin1(to))) << to;
        scope.Release();
    };
    struct Case {
        const char* name;
        std::function<void()> work;
        bool kept;
        qint64 rows;
    };
    const Case cases[] = {
        {"every write holds", [&] { released("alice@tessel.domain"); released("carol@tessel.domain"); }, true, 2},
        {"a refused write was taken as done",
         [&] {
             released("alice@tessel.domain");
             released("bob@tessel.domain");
             released("carol@tessel.domain");
         },
         false, 0},
        {"a scope left with a change in it",
         [&] {
             released("alice@tessel.domain");
             DataSavepoint scope;
             EXPECT_TRUE(writeItem(QStringLiteral("carol@tessel.domain")));
         },
         false, 0},
        {"a scope left after reading only",
         [&] {
             released("alice@tessel.domain");
             DataSavepoint scope;
             EXPECT_EQ(dh->GetGWItems(QStringLiteral("I"))->RecordCount(), 1);
         },
         true, 1},
        {"a call after the refusal came to light fails at once",
         [&] {
             released("bob@tessel.domain");
             EXPECT_THROW(dh->GetGWItems(QStringLiteral("I")), ComError) << "the read that sent it failed";
             EXPECT_FALSE(writeItem(QStringLiteral("carol@tessel.domain")));
         },
         false, 0},
        {"a refusal in writes sent ahead of later ones",
         [&] {
             released("bob@tessel.domain");
             for (int i = 0; i < 1100; ++i)
                 writeItem(QStringLiteral("user%1@tessel.domain").arg(i));
         },
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("DELETE FROM GWQueue"));
        DataBatch batch(QString(), SqlDataAccessOptions{}, DataBatch::Writes::Ahead);
        c.work();
        if (c.kept) {
            EXPECT_NO_THROW(batch.Commit());
        } else {
            EXPECT_THROW(batch.Commit(), ComError);
        }
        EXPECT_EQ(batch.WritesAheadFailed(), !c.kept);
        EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), c.rows);
    }
    // The connection serves calls on their own again.
    EXPECT_TRUE(writeItem(QStringLiteral("dave@tessel.domain")));
    EXPECT_FALSE(writeItem(QStringLiteral("bob@tessel.domain")));
}

// Many writes of one statement in one exchange on a session that has not
// prepared it yet: the server prepares it once, not once a write.
TEST_P(PostgresBatch, AStatementNewToTheSessionIsPreparedOncePerExchange)
{
    SqlDataAccess::CloseCachedConnections();
    {
        DataBatch batch(QString(), SqlDataAccessOptions{}, DataBatch::Writes::Ahead);
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(writeItem(QStringLiteral("user%1@tessel.domain").arg(i)));
        batch.Commit();
    }
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 50);
    const RecordSetPtr prepared = dh->EvaluateSQL(QStringLiteral("SELECT COUNT(*) FROM pg_prepared_statements"));
    ASSERT_TRUE(prepared && prepared->IsOpen());
    EXPECT_LT(prepared->Field(0).toInt(), 10);
}

// The connection breaks as the writes sent ahead leave with the commit: the
// server may have kept the batch before its answers were lost, so the batch
// is reported lost, never as writes that failed and may be run again.
// A long run of writes sent ahead reaches the server while the caller goes
// on, before any call needs their answers; a short one waits on the
// connection for the next exchange.
TEST_P(PostgresBatch, WritesSentAheadLeaveBeforeTheirAnswersAreNeeded)
{
    const auto serverWrote = [this] {
        QSqlQuery q(direct());
        // Other tests' databases, copies of one template, have tables of the same numbers.
        const bool ran = q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
                                               "WHERE c.relname = 'gwqueue' AND l.mode = 'RowExclusiveLock' "
                                               "AND l.pid <> pg_backend_pid() AND l.database = "
                                               "(SELECT oid FROM pg_database WHERE datname = current_database())"))
            && q.next();
        EXPECT_TRUE(ran);
        return ran && q.value(0).toInt() > 0;
    };
    for (const int writes : {1, 100}) {
        SCOPED_TRACE(writes);
        DataBatch batch(QString(), SqlDataAccessOptions{}, DataBatch::Writes::Ahead);
        for (int i = 0; i < writes; ++i)
            ASSERT_TRUE(writeItem(QStringLiteral("user%1@tessel.domain").arg(i)));
        bool wrote = serverWrote();
        for (QDeadlineTimer deadline(5000); writes > 1 && !wrote && !deadline.hasExpired(); wrote = serverWrote())
            QThread::msleep(10);
        EXPECT_EQ(wrote, writes > 1);
        batch.Commit();
        EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), writes);
        exec(QStringLiteral("DELETE FROM GWQueue"));
    }
}

// Writes still waiting on the connection, or already out with their answers
// unread, when the session is lost.
TEST_P(PostgresBatch, ALostConnectionAtTheCommitOfWritesSentAheadIsNoFailedWrite)
{
    for (const int writes : {1, 100}) {
        SCOPED_TRACE(writes);
        exec(QStringLiteral("DELETE FROM GWQueue"));
        {
            DataBatch batch(QString(), SqlDataAccessOptions{}, DataBatch::Writes::Ahead);
            for (int i = 0; i < writes; ++i)
                ASSERT_TRUE(writeItem(QStringLiteral("user%1@tessel.domain").arg(i)));
            terminateOtherSessions();
            if (HasFatalFailure())
                return;
            EXPECT_THROW(batch.Commit(), ComError);
            EXPECT_FALSE(batch.WritesAheadFailed());
        }
        EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 0);
        EXPECT_TRUE(writeItem(QStringLiteral("dave@tessel.domain")));
        EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 1);
    }
}

class SQLiteBatch : public Batch {};

// SQLite has one write lock for the whole database. A batch that sends its
// writes ahead takes it only when they must leave (a call that needs them,
// its commit), so another connection writes meanwhile without waiting.
TEST_P(SQLiteBatch, WritesSentAheadLeaveTheWriteLockFreeUntilTheyLeave)
{
    const auto otherWriter = [this](int network) {
        QSqlQuery q(direct());
        return q.exec(QStringLiteral("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES (%1, 'N%1', 'NZ')")
                          .arg(network));
    };
    {
        DataBatch batch(QString(), SqlDataAccessOptions{}, DataBatch::Writes::Ahead);
        EXPECT_EQ(dh->GetGWItems(QStringLiteral("I"))->RecordCount(), 0);
        ASSERT_TRUE(writeItem(QStringLiteral("alice@tessel.domain")));
        ASSERT_TRUE(writeItem(QStringLiteral("carol@tessel.domain")));
        EXPECT_TRUE(otherWriter(105)) << "the batch held the write lock before its writes left";
        EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 0) << "nothing of the batch is seen before its commit";
        batch.Commit();
    }
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Networks WHERE NetworkID = 105")).toInt(), 1);
    // A batch ended without its commit leaves nothing, whether its writes left or not.
    for (const bool read : {false, true}) {
        SCOPED_TRACE(read ? "its writes left for a read" : "its writes waited");
        {
            DataBatch batch(QString(), SqlDataAccessOptions{}, DataBatch::Writes::Ahead);
            ASSERT_TRUE(writeItem(QStringLiteral("dave@tessel.domain")));
            if (read) {
                EXPECT_EQ(dh->GetGWItems(QStringLiteral("I"))->RecordCount(), 3);
            }
        }
        EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 2);
        EXPECT_TRUE(otherWriter(read ? 107 : 106)) << "the lock was left held";
    }
}

// A batch that reads before it writes: without interference its reads and
// writes are kept together by its commit, on both databases.
TEST_P(Batch, ABatchThatReadsFirstKeepsItsWritesWithItsCommit)
{
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "ended without its commit");
        {
            DataBatch batch(QString(), SqlDataAccessOptions{}, DataBatch::Writes::AfterReads);
            EXPECT_EQ(dh->GetGWItems(QStringLiteral("I"))->RecordCount(), commit ? 0 : 1);
            ASSERT_TRUE(writeItem(QStringLiteral("alice@tessel.domain")));
            if (commit)
                batch.Commit();
        }
        EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 1);
    }
}

// SQLite: a batch that reads first takes the write lock with its first write
// alone. While another connection holds the lock, one that only reads ends
// without waiting for it; one whose write meets another connection's commit
// since its read keeps nothing, and leaves the lock free.
TEST_P(SQLiteBatch, ABatchThatReadsFirstTakesTheWriteLockOnlyToWrite)
{
    QSqlDatabase other = direct();
    QSqlQuery otherQuery(other);
    SqlDataAccessOptions quick;
    quick.busyTimeoutMs = 300; // a batch that waits for the lock fails soon
    {
        ASSERT_TRUE(otherQuery.exec(QStringLiteral("BEGIN IMMEDIATE")));
        {
            DataBatch batch(QString(), quick, DataBatch::Writes::AfterReads);
            EXPECT_EQ(dh->GetGWItems(QStringLiteral("I"))->RecordCount(), 0);
            EXPECT_NO_THROW(batch.Commit());
        }
        ASSERT_TRUE(otherQuery.exec(QStringLiteral("ROLLBACK")));
    }
    {
        DataBatch batch(QString(), quick, DataBatch::Writes::AfterReads);
        EXPECT_EQ(dh->GetGWItems(QStringLiteral("I"))->RecordCount(), 0);
        ASSERT_TRUE(otherQuery.exec(
            QStringLiteral("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES (108, 'N108', 'NZ')")));
        EXPECT_FALSE(writeItem(QStringLiteral("alice@tessel.domain"))) << "a write on a read of the past";
        try {
            batch.Commit();
        } catch (const ComError&) {
        }
    }
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 0);
    EXPECT_TRUE(otherQuery.exec(
        QStringLiteral("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES (109, 'N109', 'NZ')")))
        << "the lock was left held";
    EXPECT_TRUE(writeItem(QStringLiteral("carol@tessel.domain")));
    EXPECT_EQ(rowCount(QStringLiteral("GWQueue")), 1);
}

TESSEL_ON_BOTH_DATABASES(Batch);
INSTANTIATE_TEST_SUITE_P(Db, SQLiteBatch, ::testing::Values(Backend::SQLite),
                         [](const auto& info) { return backendName(info.param); });
INSTANTIATE_TEST_SUITE_P(Db, PostgresBatch, ::testing::Values(Backend::PostgreSQL),
                         [](const auto& info) { return backendName(info.param); });

} // namespace
} // namespace tessel::test
