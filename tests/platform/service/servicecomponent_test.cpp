// A service keeps the installation's database it started on until it stops;
// a start that fails keeps nothing.
#include "platform/data/connectiontarget.h"
#include "platform/service/servicecomponent.h"

#include <QCborArray>
#include <gtest/gtest.h>

namespace tessel::service {
namespace {

// The installation's settings, as far as this test is concerned.
QString configuredPath;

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

protected:
    bool OnStartService() override
    {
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
    ASSERT_TRUE(Call(service, "StartService"));
    configuredPath = QStringLiteral("/data/third.db");
    EXPECT_EQ(Database(), QStringLiteral("/data/other.db")) << "a new start takes the settings of its time";
    Call(service, "StopService");
}

TEST_F(ServiceDatabase, AStartThatFailsKeepsNothing)
{
    Service service;
    service.starts = false;
    EXPECT_FALSE(Call(service, "StartService"));
    configuredPath = QStringLiteral("/data/other.db");
    EXPECT_EQ(Database(), QStringLiteral("/data/other.db"));
}

} // namespace
} // namespace tessel::service
