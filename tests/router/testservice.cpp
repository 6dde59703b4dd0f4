// A supervised service for the tests: the ServiceComponent surface over a
// flag, which raises EventLog when it starts and stops. TESSEL_TESTSERVICE_FAIL
// set to 1 makes StartService answer false; TESSEL_TESTSERVICE_CHATTER set to
// N makes it raise N more lines ("line 0" on) 100 ms after it has started.
#include "platform/rpc/serverhost.h"
#include "platform/service/servicecomponent.h"

#include <QCoreApplication>
#include <QTimer>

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
        const int chatter = qEnvironmentVariableIntValue("TESSEL_TESTSERVICE_CHATTER");
        QTimer::singleShot(100, &timers_, [this, chatter] {
            for (int i = 0; i < chatter; ++i)
                RaiseEventLog(5, QStringLiteral("TestService:"), QStringLiteral("line %1").arg(i));
        });
        return true;
    }
    bool OnStopService() override
    {
        SetRunning(false);
        RaiseEventLog(5, QStringLiteral("TestService:"), QStringLiteral("Service stopped"));
        return true;
    }

private:
    QObject timers_; // a pending burst goes with the object
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    rpc::ServerHost host;
    host.registerClass(QStringLiteral("RouterTest.Service"), [] { return std::make_unique<TestService>(); });
    return host.run();
}
