/*
 * Builds an engine that is wired to the simulator and to an event recorder, opens it, and reads
 * back the commands the modem received. MakeEngine has to run before OpenIdle, which uses the
 * engine stored there. A further call replaces that engine.
 */
#include "enginefixture.h"

namespace tessel::modemix::test {

frmGSMComm& EngineTest::MakeEngine(const Configure& configure)
{
    frmGSMComm::Options options;
    options.clock = FastClock();
    const QString path = sim.portName();
    options.portFactory = [this, path] {
        // Number 3 alone leads to the simulator; another number gives an empty path. The engine
        // owns the port, so the plain pointer kept here is borrowed.
        auto p = std::make_unique<ScriptedLinesPort>([path](int n) { return n == 3 ? path : QString(); });
        port = p.get();
        return p;
    };
    engine = std::make_unique<frmGSMComm>(options);
    engine->SetEventSink(&events);

    GSMDeviceSettings& d = engine->oMySettings();
    GlobalDvcSettings& g = engine->oGlobalSettings();
    SetTestModem(d, g);
    d.SetHandshaking(0);
    d.SetTransmitPacing(0);
    g.SetStateChkInterval(1);
    // Runs last, so a test's own settings win over the defaults above.
    if (configure)
        configure(d, g);
    return *engine;
}

void EngineTest::OpenIdle()
{
    ASSERT_TRUE(engine->OpenPort()) << events.AllText().toStdString();
    A::MakeIdle(*engine);
}

QList<QByteArray> EngineTest::Commands()
{
    return sim.with([](modemsim::ModemCore& m) { return m.commandLines(); });
}

qsizetype EngineTest::CommandCount()
{
    return Commands().size();
}

} // namespace tessel::modemix::test
