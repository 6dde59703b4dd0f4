#include "enginefixture.h"

namespace tessel::modemix::test {

frmGSMComm& EngineTest::MakeEngine(const Configure& configure)
{
    frmGSMComm::Options options;
    options.clock = FastClock();
    const QString path = sim.portName();
    options.portFactory = [this, path] {
        auto p = std::make_unique<ScriptedLinesPort>([path](int n) { return n == 3 ? path : QString(); });
        port = p.get();
        return p;
    };
    engine = std::make_unique<frmGSMComm>(options);
    engine->SetEventSink(&events);

    GSMDeviceSettings& d = engine->oMySettings();
    d.SetDeviceName(QStringLiteral("Modem"));
    d.SetCOMPort(QStringLiteral("COM3"));
    d.SetEnabled(1);
    d.SetBaudRate(QStringLiteral("9600"));
    d.SetParity(QStringLiteral("N"));
    d.SetDataBits(QStringLiteral("8"));
    d.SetStopBits(QStringLiteral("1"));
    d.SetHandshaking(0);
    d.SetTransmitPacing(0);
    d.SetDirection(QStringLiteral("4"));
    d.SetMemory1(QStringLiteral("SM"));
    d.SetMI(2);
    d.SetMT(1);
    GlobalDvcSettings& g = engine->oGlobalSettings();
    g.SetCommsMode(1);
    g.SetTimeOut(20);
    g.SetRetries(3);
    g.SetStateChkInterval(1);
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
