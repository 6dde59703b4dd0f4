#pragma once

#include "engineaccess.h"
#include "modemix/engine/frmgsmcomm.h"
#include "modemsim/modemsim.h"
#include "modemtesting.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace tessel::modemix::test {

// One engine on the test's thread, on COM3, which is the simulator's terminal.
class EngineTest : public ::testing::Test {
protected:
    using A = GSMCommTestAccess;
    using Configure = std::function<void(GSMDeviceSettings&, GlobalDvcSettings&)>;

    void SetUp() override { ASSERT_TRUE(sim.start()); }

    frmGSMComm& MakeEngine(const Configure& configure = {});
    // Opens the port and makes the engine idle, without initialising the modem.
    void OpenIdle();
    bool OpenAndInit() { return engine->OpenPort() && engine->Init(); }

    QList<QByteArray> Commands();
    qsizetype CommandCount();
    void Script(const std::function<void(modemsim::ModemCore&)>& script) { sim.with(script); }

    modemsim::ModemSim sim;
    EventRecorder events;
    std::unique_ptr<frmGSMComm> engine;
    ScriptedLinesPort* port = nullptr;
};

} // namespace tessel::modemix::test
