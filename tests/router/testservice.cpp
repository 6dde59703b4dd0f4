// A supervised service for the tests: the ServiceComponent surface over a
// flag, which raises EventLog when it starts and stops. TESSEL_TESTSERVICE_FAIL
// set to 1 makes StartService answer false.
#include "platform/rpc/serverhost.h"
#include "platform/service/servicecomponent.h"

#include <QCoreApplication>

using namespace tessel;

namespace {

class TestService : public service::ServiceComponent {
public:
    TestService() : ServiceComponent(QStringLiteral("TestService")) {}

protected:
    bool OnStartService() override
    {
        if (qEnvironmentVariable("TESSEL_TESTSERVICE_FAIL") == QLatin1String("1"))
            return false;
        SetRunning(true);
        RaiseEventLog(5, QStringLiteral("TestService:"), QStringLiteral("Service started"));
        return true;
    }
    bool OnStopService() override
    {
        SetRunning(false);
        RaiseEventLog(5, QStringLiteral("TestService:"), QStringLiteral("Service stopped"));
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    rpc::ServerHost host;
    host.registerClass(QStringLiteral("RouterTest.Service"), [] { return std::make_unique<TestService>(); });
    return host.run();
}
