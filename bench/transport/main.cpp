// bench-transport: 5,000 queued single-part SMS through the XML carrier to a
// loopback HTTP server that answers at once, then 100 through the real modem
// driver process over two simulated modems, every clock at its real length
// (the driver's own, and the transport's pause of one to two seconds when
// both modems are busy, which bounds that rate), then the queue scan read
// through the data layer against the sqlite3 library on the same rows.
// Prints what each part measures, the rates, the CPU per SMS, whether
// anything was lost or doubled, and the read ratio. Last, KILLS bursts of
// 1,000 to the XML carrier through the service in its own process, each
// SIGKILLed at a random moment and started again: the posts a kill repeats.
// Then LONE sends one at a time through the service in its own process, as
// a steady low rate gives them: the CPU per send of the service and of its
// starter.
//
//   bench-transport [XML_COUNT [MODEM_COUNT [KILLS [LONE]]]]
#include "../support/benchrun.h"
#include "benchstore.h"
#include "carrierrun.h"
#include "killrun.h"
#include "lonerun.h"
#include "modem/simprocess.h"
#include "modemrun.h"
#include "platform/cli/programhelp.h"
#include "readratio.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

using tessel::bench::Print;

int main(int argc, char** argv)
{
    const int answered = tessel::cli::AnswerHelpOrVersion(
        argc, argv,
        {"bench-transport", "[XML_COUNT [MODEM_COUNT [KILLS [LONE]]]]",
         "Sends XML_COUNT queued SMS (default 5000) through the XML carrier to a loopback HTTP server, then\n"
         "MODEM_COUNT (default 100) through the modem driver over two simulated modems at the real clock, in a\n"
         "throwaway installation, and prints what each part measures, the rates, the CPU per SMS and whether anything\n"
         "was lost or doubled; then KILLS (default 8) bursts of 1,000 through the transport service in its own\n"
         "process, each killed at a random moment and started again, and the posts the kills repeated; then LONE\n"
         "(default 400) sends one at a time through the service and its starter, and their CPU per send."});
    if (answered >= 0)
        return answered;
    QCoreApplication app(argc, argv);
    const int xmlCount = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5000;
    const int modemCount = argc > 2 ? qMax(0, QString::fromLocal8Bit(argv[2]).toInt()) : 100;
    const int kills = argc > 3 ? qMax(0, QString::fromLocal8Bit(argv[3]).toInt()) : 8;
    const int lone = argc > 4 ? qMax(0, QString::fromLocal8Bit(argv[4]).toInt()) : 400;

    QTemporaryDir home;
    if (!home.isValid())
        benchstore::Die(QStringLiteral("no temporary installation home"));
    qputenv("TESSEL_HOME", home.path().toLocal8Bit());
    benchstore::CreateDatabase();

    std::printf("xml_carrier_measures: queued SMS through the transport's outbound half (in this process) to a "
                "loopback HTTP server answering at once; passes back to back, no poll waits; CPU of the service's "
                "threads (its own and its outcome writer's)\n");
    const CarrierResult xml = RunCarrier(xmlCount);
    Print("xml_carrier_sms", xmlCount);
    Print("xml_carrier_sms_per_second", xml.sent / (xml.wallMs / 1000.0));
    Print("xml_carrier_service_cpu_ms_per_sms", xml.serviceCpuMs / qMax<qint64>(1, xml.sent));
    const bool xmlExact = xml.sent == xmlCount && xml.logged == xmlCount && xml.requests == xmlCount;
    Print("xml_carrier_lost_or_doubled", xmlExact ? 0 : 1);
    if (!xmlExact)
        std::fprintf(stderr, "bench-transport: XML carrier sent %lld, logged %lld, requests %d of %d\n",
                     static_cast<long long>(xml.sent), static_cast<long long>(xml.logged), xml.requests, xmlCount);

    if (modemCount > 0) {
        std::vector<std::unique_ptr<SimProcess>> sims;
        QStringList ports;
        for (int i = 0; i < 2; ++i) {
            auto sim = std::make_unique<SimProcess>();
            QString why;
            if (!sim->start(&why))
                benchstore::Die(why);
            ports.append(sim->portName());
            sims.push_back(std::move(sim));
        }
        std::printf("modem_measures: queued SMS through the transport's outbound half (in this process) and the "
                    "modem driver process over 2 simulated modems on pseudo-terminals, real clocks everywhere; the "
                    "transport pauses 1-2 s when both modems are busy, which bounds the rate; passes back to back, "
                    "no poll waits\n");
        const ModemResult modem = RunModems(ports, modemCount);
        Print("modem_sms", modemCount);
        Print("modem_sms_per_second", modem.sent / (modem.wallMs / 1000.0));
        Print("modem_service_cpu_ms_per_sms", modem.serviceCpuMs / qMax<qint64>(1, modem.sent));
        if (modem.driverCpuMs >= 0)
            Print("modem_driver_process_cpu_ms_per_sms", modem.driverCpuMs / qMax<qint64>(1, modem.sent));
        const bool modemExact = modem.sent == modemCount && modem.logged == modemCount;
        Print("modem_lost_or_doubled", modemExact ? 0 : 1);
        if (!modemExact)
            std::fprintf(stderr, "bench-transport: modems sent %lld, logged %lld of %d\n",
                         static_cast<long long>(modem.sent), static_cast<long long>(modem.logged), modemCount);
    }

    if (kills > 0) {
        std::printf("kill_measures: bursts of 1,000 queued SMS to the XML carrier (6 posts in flight) through the "
                    "transport service in its own process, SIGKILLed 20-400 ms after its first post and started "
                    "again; posts to a number beyond its first\n");
        const KillResult killed = RunKills(kills, 1000);
        Print("kill_rounds", killed.rounds);
        Print("kill_repeats_most_in_a_round", killed.maxRepeats);
        Print("kill_repeats_per_round", double(killed.totalRepeats) / qMax(1, killed.rounds));
        Print("kill_lost", killed.lost);
    }

    if (lone > 0) {
        std::printf("lone_measures: sends one at a time through the transport service in its own process, started by "
                    "tessel-linkwell-start (logging mode 1): an item queued alone and a wake notice, the next once the "
                    "post was answered and its outcome committed; process CPU of each program\n");
        const LoneResult sends = RunLoneSends(lone);
        Print("lone_sends", sends.sent);
        Print("lone_service_cpu_ms_per_send", sends.serviceCpuMs / qMax(1, sends.sent));
        Print("lone_starter_cpu_ms_per_send", sends.starterCpuMs / qMax(1, sends.sent));
        Print("lone_log_lines_per_send", double(sends.logLines) / qMax(1, sends.sent));
    }

    const ReadRatio read = MeasureReadRatio(5000, 7);
    Print("queue_scan_layer_rows_per_second", read.layerRowsPerS);
    Print("queue_scan_sqlite3_rows_per_second", read.directRowsPerS);
    Print("read_ratio", read.ratio);
    Print("xml_carrier_sms_per_second", xml.sent / (xml.wallMs / 1000.0));
    return 0;
}
