// The inbound half with the phone adaptor over the simulated phone: a
// message leaves the phone only once it is stored.
#include "linkwell/filequeue/inboundtestdb.h"
#include "common/settings/reglib.h"
#include "handlink/frmtimers.h"
#include "handlink/smsmanager.h"
#include "linkwell/inbound/inboundservice.h"
#include "platform/data/sqldataaccess.h"
#include "platform/phoneadaptor/adaptorbackend.h"
#include "platform/phoneadaptor/simulatedphone.h"

#include <QFile>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using linkwell::InboundService;

class PhoneIn : public InboundDatabaseTest {
protected:
    std::shared_ptr<phoneadaptor::SimulatedPhone> phone;
    std::unique_ptr<handlink::SMSManager> manager;
    std::unique_ptr<InboundService> service;
    QStringList log;

    void SetUp() override
    {
        DatabaseTest::SetUp();
        phone = phoneadaptor::SimulatedPhone::create(5);
        phoneadaptor::setDefaultBackend(phone);
        handlink::setDeviceTimings({30, 60, 60});
    }
    void TearDown() override
    {
        if (service)
            service->StopService();
        service.reset();
        manager.reset();
        phoneadaptor::setDefaultBackend(nullptr);
        handlink::setDeviceTimings({});
        DatabaseTest::TearDown();
    }
    void start()
    {
        manager = std::make_unique<handlink::SMSManager>();
        ASSERT_TRUE(manager->Connect());
        service = std::make_unique<InboundService>();
        service->SetConnectorMask(2);
        service->SetSMSManager(manager.get());
        QObject::connect(service.get(), &InboundService::EventLog,
                         [this](QString, int, QString, QString text) { log << text; });
        ASSERT_TRUE(service->GetConfig());
        ASSERT_TRUE(service->StartService());
    }
    QStringList bodies() { return rows("SELECT FromAddress, Body FROM SMSQueue ORDER BY SMSQID"); }
};

TEST_P(PhoneIn, MessagesAreStoredThenDeletedFromThePhone)
{
    phone->StoreMessage(1, {"+6421000001", "first", "+6421600600"});
    phone->StoreMessage(3, {"+6421000003", "third", "+6421600600"});
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !phone->Slot(1) && !phone->Slot(3); }, 10000));
    EXPECT_EQ(bodies(), (QStringList{"6421000001|first", "6421000003|third"}));
}

TEST_P(PhoneIn, AMessageThatCannotBeStoredStaysOnThePhone)
{
    // Neither the database nor the file queue can take it.
    QFile blocker(home().filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, "Software\\Quillon\\TesselServer\\Services\\Linkwell",
                                     "QueuePath", RegValueType::String, home().filePath("blocker/SMSQ/")),
              0);
    phone->StoreMessage(2, {"+6421000002", "kept", "+6421600600"});
    breakDatabase();
    start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !log.filter("Unable to add incoming SMS Item to the file queue").isEmpty(); }, 10000));
    QTest::qWait(200);
    EXPECT_TRUE(phone->Slot(2)) << "not stored, so not deleted";
}

TESSEL_ON_BOTH_DATABASES(PhoneIn);

} // namespace
} // namespace tessel::test
