// A service keeps the installation's database it started on, once reached,
// until it stops; a start that fails keeps nothing.
#include "platform/data/connectionhold.h"
#include "platform/data/connectiontarget.h"
#include "platform/service/servicecomponent.h"

#include <QCborArray>
#include <gtest/gtest.h>

namespace tessel::service {
namespace {

// The installation's settings, as far as this test is concerned.
QString configuredPath;

// It reads the global each time it is called, so assigning configuredPath in a test stands for
// editing the installation's settings while a service runs.
ConnectionTarget ReadConfigured()
{
    ConnectionTarget target;
    target.path = configuredPath;
    return target;
}

class Service : public ServiceComponent {
public:
    Service() : ServiceComponent(QStringLiteral("Test")) {}
    bool starts = true;
    bool reaches = true; // its start opens a connection to its database

protected:
    bool OnStartService() override
    {
        // The database is noted before the outcome is known, so with starts set to false this
        // start has already reached its database when it reports failure.
        if (reaches)
            noteConnectionOpened(resolveConnection(QString()));
        SetRunning(starts);
        return starts;
    }
    bool OnStopService() override
    {
        SetRunning(false);
        return true;
    }
};

class ServiceDatabase : public testing::Test {
protected:
    void SetUp() override
    {
        configuredPath = QStringLiteral("/data/first.db");
        // The reader is set for the whole process, not per fixture, so TearDown puts it back to
        // null and no later test reads this file's path.
        setConfiguredConnectionReader(&ReadConfigured);
    }
    void TearDown() override { setConfiguredConnectionReader(nullptr); }

    static bool Call(Service& service, const char* method)
    {
        QCborArray args;
        return service.invoke(QString::fromLatin1(method), args).toBool();
    }
    static QString Database() { return resolveConnection(QString()).path; }
};

TEST_F(ServiceDatabase, ARunningServiceKeepsTheDatabaseItStartedOn)
{
    Service service;
    ASSERT_TRUE(Call(service, "StartService"));
    configuredPath = QStringLiteral("/data/other.db");
    EXPECT_EQ(Database(), QStringLiteral("/data/first.db"));
    ASSERT_TRUE(Call(service, "StopService"));
    EXPECT_EQ(Database(), QStringLiteral("/data/other.db"));
    // The settings still name other.db here, so this start holds that one; the change to third.db
    // comes too late to count.
    ASSERT_TRUE(Call(service, "StartService"));
    configuredPath = QStringLiteral("/data/third.db");
    EXPECT_EQ(Database(), QStringLiteral("/data/other.db")) << "a new start takes the settings of its time";
    // What is kept outlives the test body unless the service stops, and the next test would then
    // resolve to this database.
    Call(service, "StopService");
}

// One that has not reached its database yet takes corrected settings.
TEST_F(ServiceDatabase, ARunningServiceThatNeverReachedItsDatabaseFollowsTheSettings)
{
    Service service;
    service.reaches = false;
    ASSERT_TRUE(Call(service, "StartService"));
    configuredPath = QStringLiteral("/data/corrected.db");
    EXPECT_EQ(Database(), QStringLiteral("/data/corrected.db"));
    // Stands for the service opening its first connection late: corrected.db, followed until now,
    // is held from this call on.
    noteConnectionOpened(resolveConnection(QString()));
    configuredPath = QStringLiteral("/data/other.db");
    EXPECT_EQ(Database(), QStringLiteral("/data/corrected.db")) << "the database reached is kept";
    Call(service, "StopService");
}

TEST_F(ServiceDatabase, AStartThatFailsKeepsNothing)
{
    Service service;
    // Only the result changes: reaches stays true, so first.db is noted during the start and has
    // to be dropped again when it returns false.
    service.starts = false;
    EXPECT_FALSE(Call(service, "StartService"));
    configuredPath = QStringLiteral("/data/other.db");
    EXPECT_EQ(Database(), QStringLiteral("/data/other.db"));
}

} // namespace
} // namespace tessel::service
