// A second process holding the inbound half over a simulated phone, for the
// test that kills the service between a commit and its deletes: it loads
// the phone with the messages of the file named (address, text, service
// centre, time stamp; tab-separated lines), stores them, and ends itself
// with SIGKILL at the first delete on the phone.
#include "handlink/frmtimers.h"
#include "handlink/smsmanager.h"
#include "linkwell/inbound/inboundservice.h"
#include "platform/phoneadaptor/adaptorbackend.h"
#include "platform/phoneadaptor/simulated/simulatedphone.h"

#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <cstdio>

using namespace tessel;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QFile messages(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    if (!messages.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "phone_child: no messages file\n");
        return 2;
    }
    const QList<QByteArray> lines = messages.readAll().split('\n');
    auto phone = phoneadaptor::SimulatedPhone::create(qint32(lines.size()) + 10);
    qint32 slot = 0;
    for (const QByteArray& line : lines) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (fields.size() == 4)
            phone->StoreMessage(++slot, {fields[0], fields[1], fields[2], fields[3]});
    }
    phone->OnCall(phoneadaptor::SimulatedPhone::Operation::DeleteMessage, [](qint32) {
        std::printf("killed at a delete\n");
        std::fflush(stdout);
        std::raise(SIGKILL);
    });
    phoneadaptor::setDefaultBackend(phone);
    handlink::setDeviceTimings({3600000, 10, 3600000});

    handlink::SMSManager manager;
    if (!manager.Connect()) {
        std::fprintf(stderr, "phone_child: the phone did not connect\n");
        return 3;
    }
    linkwell::InboundService service;
    service.SetConnectorMask(2);
    service.SetSMSManager(&manager);
    if (!service.GetConfig() || !service.StartService()) {
        std::fprintf(stderr, "phone_child: the inbound half did not start\n");
        return 4;
    }
    return app.exec();
}
