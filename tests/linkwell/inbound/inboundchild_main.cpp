// A second process holding the inbound half and the real modem driver, for
// the test that ends it with SIGKILL while it stores. It says "ready" once
// it listens, then runs until it is ended.
#include "linkwell/inbound/inboundservice.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/remoteobject.h"

#include <QCoreApplication>
#include <cstdio>

using namespace tessel;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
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
        if (!service.GetConfig() || !service.StartService()) {
            std::fprintf(stderr, "inbound_child: the inbound half did not start\n");
            return 3;
        }
        std::printf("ready\n");
        std::fflush(stdout);
        return app.exec();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "inbound_child: %s\n", failure.what());
        return 1;
    }
}
