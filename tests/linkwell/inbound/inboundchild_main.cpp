// A second process holding the inbound half and the real modem driver, for
// the test that ends it with SIGKILL while it stores. It says "ready" once
// it listens, then runs until it is ended. With the argument "mail" it polls
// the e-mail carrier's mailbox instead (every 0.9 s), without a driver.
#include "linkwell/inbound/inboundservice.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/remoteobject.h"

#include <QCoreApplication>
#include <cstdio>

using namespace tessel;
using namespace std::chrono_literals;

namespace {

// Starts the half, says "ready" and runs until the process is ended.
int serve(QCoreApplication& app, linkwell::InboundService& service)
{
    if (!service.GetConfig() || !service.StartService()) {
        std::fprintf(stderr, "inbound_child: the inbound half did not start\n");
        return 3;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        if (argc > 1 && QByteArray(argv[1]) == "mail") {
            linkwell::InboundService service;
            service.SetConnectorMask(16);
            service.SetLoggingMode(QStringLiteral("2"));
            service.setTimeUnits(30ms, 60000ms); // a poll every 0.9 s
            // The half's log goes to stderr, for the test to show.
            QObject::connect(&service, &linkwell::InboundService::EventLog,
                             [](const QString& at, int type, const QString& source, const QString& text) {
                                 std::fprintf(stderr, "%s %d %s %s\n", qPrintable(at), type, qPrintable(source),
                                              qPrintable(text.trimmed()));
                             });
            return serve(app, service);
        }
        rpc::RemoteObject::Options options;
        options.callTimeoutMs = 60000;
        auto manager = rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::GSMManager), options);
        if (!manager->call(QStringLiteral("Init")).toBool()) {
            std::fprintf(stderr, "inbound_child: the driver did not start\n");
            return 2;
        }
        linkwell::InboundService service;
        service.SetConnectorMask(1);
        service.SetGSMManager(manager.get());
        return serve(app, service);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "inbound_child: %s\n", failure.what());
        return 1;
    }
}
