// bench-modem: 200 single-part messages through one simulated modem, then
// through two, with no artificial delay in the modems. Prints the rate, the
// driver's own time per message (the wall time of a message on its modem
// less the simulator's CPU time for it) and, last, how much the second modem
// adds to the rate; then one modem again with the driver in its own process
// over the component link, its CPU per message and the slowdown against the
// in-process run, and how often SendMessage answered "busy".
#include "../support/benchrun.h"
#include "platform/cli/programhelp.h"
#include "sendrun.h"
#include "simprocess.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

using tessel::bench::Print;
using tessel::bench::Fail;

namespace {

constexpr int kMessages = 200;



} // namespace

int main(int argc, char** argv)
{
    const int answered = tessel::cli::AnswerHelpOrVersion(
        argc, argv,
        {"bench-modem", "",
         "Sends 200 messages through one simulated modem, then two, then one with the driver in its own process, in a\n"
         "throwaway installation, and prints the rates and the driver's time per message."});
    if (answered >= 0)
        return answered;
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid())
        return Fail(QStringLiteral("no temporary installation home: %1").arg(home.errorString()));
    qputenv("TESSEL_HOME", home.path().toLocal8Bit());

    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList ports;
    for (int i = 0; i < 2; ++i) {
        auto sim = std::make_unique<SimProcess>();
        QString why;
        if (!sim->start(&why))
            return Fail(why);
        ports.append(sim->portName());
        sims.push_back(std::move(sim));
    }
    auto simulatorCpu = [&sims](int n) {
        return [&sims, n] {
            double total = 0;
            for (int i = 0; i < n; ++i)
                total += qMax(0.0, sims[size_t(i)]->cpuMs());
            return total;
        };
    };

    const SendResult one = RunSends(ports.mid(0, 1), kMessages, simulatorCpu(1));
    if (!one.ok)
        return Fail(QStringLiteral("one modem: %1").arg(one.failure));
    const double oneRate = kMessages / (one.wallMs / 1000.0);
    const double oneWallPerMessage = one.wallMs / kMessages;
    const double oneSimPerMessage = one.simulatorCpuMs / kMessages;
    Print("one_modem_messages_per_second", oneRate);
    Print("one_modem_wall_ms_per_message", oneWallPerMessage);
    Print("simulator_cpu_ms_per_message", oneSimPerMessage);
    Print("driver_cpu_ms_per_message", one.driverCpuMs / kMessages);
    Print("driver_ms_per_message", oneWallPerMessage - oneSimPerMessage);

    const SendResult two = RunSends(ports, kMessages, simulatorCpu(2));
    if (!two.ok)
        return Fail(QStringLiteral("two modems: %1").arg(two.failure));
    const double twoRate = kMessages / (two.wallMs / 1000.0);
    Print("two_modem_messages_per_second", twoRate);
    Print("two_modem_driver_ms_per_message", (two.wallMs * 2 - two.simulatorCpuMs) / kMessages);
    Print("two_modem_speedup", twoRate / oneRate);
    Print("in_process_busy_answers", one.busyAnswers + two.busyAnswers);

    const SendResult link = RunSendsOverLink(ports.mid(0, 1), kMessages, simulatorCpu(1));
    if (!link.ok)
        return Fail(QStringLiteral("over the link: %1").arg(link.failure));
    const double linkRate = kMessages / (link.wallMs / 1000.0);
    Print("link_messages_per_second", linkRate);
    Print("link_driver_cpu_ms_per_message", link.driverCpuMs / kMessages);
    Print("link_busy_answers", link.busyAnswers);
    // The target: over the link within twice the in-process time per message.
    Print("link_slowdown", oneRate / linkRate);
    return 0;
}
