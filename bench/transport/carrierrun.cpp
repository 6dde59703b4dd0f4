/*
 * Pushes a burst of queued items through the outbound half inside this process and collects time,
 * CPU and counts. The server is built first because its port goes into the carrier's saved
 * settings, and both settings and queue are in place before GetConfig and StartService run.
 * Polling happens on the calling thread, and the results come from the database and the server's
 * counter. ConfigureXmlCarrier also serves the kill and lone runs.
 */
#include "carrierrun.h"

#include "benchstore.h"
#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "httpanswerer.h"
#include "linkwell/core/connectormask.h"
#include "linkwell/outbound/smsoutbound.h"
#include "linkwell/settings/carriersettings.h"
#include "platform/home/installhome.h"

#include <QElapsedTimer>
#include <QFile>

using namespace tessel;

namespace {

const QByteArray kTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<request>
  <account><username/><password/></account>
  <message><from/><to/><text>placeholder</text></message>
</request>
)";

} // namespace

void ConfigureXmlCarrier(quint16 port)
{
    const QString templatePath = home::root() + QStringLiteral("/TCPost1.xml");
    QFile file(templatePath);
    // Comparing the written length with the template's size makes a short write fatal as well as a
    // failed one.
    if (!file.open(QIODevice::WriteOnly) || file.write(kTemplate) != kTemplate.size())
        benchstore::Die(QStringLiteral("cannot write the XML template"));
    // Closing flushes QFile's buffer, so the whole template is on disk before the settings name
    // it.
    file.close();

    {
        DataHandler data;
        RegLib registry;
        linkwell::settings::XmlCarrierSettings tc1;
        tc1.XMLSrv = QStringLiteral("http://127.0.0.1:%1/xmlgw").arg(port);
        tc1.PartnerID = QStringLiteral("77");
        tc1.TemplatePath = templatePath;
        if (!tc1.Save(data, registry))
            benchstore::Die(QStringLiteral("cannot save the XML carrier's settings"));
    }
    benchstore::AddPrefix(QStringLiteral("6440"), 4);
}

CarrierResult RunCarrier(int count)
{
    HttpAnswerer server;
    ConfigureXmlCarrier(server.port());
    benchstore::QueueItems(count, QStringLiteral("6440"));

    linkwell::SetConnectorMask(linkwell::connector::Xml);
    linkwell::OutboundOptions options;
    linkwell::SMSOutbound outbound(options);
    QObject::connect(&outbound, &linkwell::SMSOutbound::EventLog,
                     [](const QString&, qint32 type, const QString&, const QString& message) {
                         if (type <= 4)
                             std::fprintf(stderr, "bench-transport: %s\n", qPrintable(message));
                     });
    if (!outbound.GetConfig() || !outbound.StartService())
        benchstore::Die(QStringLiteral("the outbound half did not start"));

    CarrierResult result;
    QElapsedTimer wall;
    // The service's thread and its outcome writer's: the process but the
    // HTTP server's thread.
    const double cpuBefore = benchstore::ProcessCpuMs() - server.CpuMs();
    wall.start();
    // Poll after poll, as the timer would with no pause between them.
    for (int pass = 0; pass < 20 && benchstore::Count(QStringLiteral("SELECT count(*) FROM SMSQueue")) > 0; ++pass)
        outbound.PollOutQueue();
    result.wallMs = double(wall.nsecsElapsed()) / 1e6;
    // Both readings have the server thread's share taken out. If the process goes from 900 to 1500
    // ms and the server from 100 to 250, this gives 1250 - 800 = 450 ms. It is read before
    // StopService, so shutdown is not counted.
    result.serviceCpuMs = benchstore::ProcessCpuMs() - server.CpuMs() - cpuBefore;
    outbound.StopService();

    // Counts the whole table, so it is right only if the queue was empty before this burst.
    result.sent = count - benchstore::Count(QStringLiteral("SELECT count(*) FROM SMSQueue"));
    result.logged = benchstore::Count(QStringLiteral("SELECT count(*) FROM TransLog WHERE Status = 1"));
    result.requests = server.requests();
    return result;
}
