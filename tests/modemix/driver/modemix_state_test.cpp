// The periodic state check against the simulator: signal and battery
// reported on every check, warnings and recoveries logged once each.
#include "smsengine.h"

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::Rule;

namespace {

// The check's one-minute timer ticks every 12 s here.
// A loaded machine can keep the modem's answer from the port for longer than
// a few clock seconds: a reading lost so would log "Unable to determine" and
// hide the warnings under test.
constexpr qint16 kCommandTimeOutSeconds = 150;

class StateCheck : public SmsEngineTest {
protected:
    int Count(qint32 level, const QString& message) const
    {
        int n = 0;
        for (const LogLine& line : events.logs)
            n += line.type == level && line.message == "[Modem-COM3] " + message ? 1 : 0;
        return n;
    }
};

TEST_F(StateCheck, ChangesAreLoggedOnceAndEveryReadingIsReported)
{
    struct Reading {
        int rssi, charger, level;
    };
    const QList<Reading> readings = {{15, 1, 50}, {5, 0, 50}, {5, 0, 8}, {0, 1, 50}, {99, 1, 8}};
    Script([&](ModemCore& m) {
        m.setSignal(readings[0].rssi, 99);
        m.setBattery(readings[0].charger, readings[0].level);
    });
    events.onBattery = [&] {
        const qsizetype next = events.batteries.size();
        if (next < readings.size()) {
            Script([&](ModemCore& m) {
                m.setSignal(readings[next].rssi, 99);
                m.setBattery(readings[next].charger, readings[next].level);
            });
        }
    };
    Start(
        [](GSMDeviceSettings&, GlobalDvcSettings& g) {
            g.SetStateChkInterval(1);
            g.SetBatteryLevelCheck(1);
            g.SetChargerCheck(1);
        });
    engine->SetTimeOut(kCommandTimeOutSeconds);
    engine->StartStateCheck();
    ASSERT_TRUE(PumpUntil([&] { return events.batteries.size() >= 5; }, ModemSeconds(30 * 60)))
        << events.AllText().toStdString();
    events.onBattery = nullptr;

    EXPECT_EQ(events.signals_, (QList<qint16>{15, 5, 5, 0, 99}));
    EXPECT_EQ(events.batteries,
              (QList<QList<qint32>>{{50, 1, 1}, {50, 1, 0}, {8, 1, 0}, {50, 1, 1}, {8, 1, 1}}));
    EXPECT_EQ(Count(4, "RF signal is low"), 1);
    EXPECT_EQ(Count(2, "Service has been lost"), 1);
    EXPECT_EQ(Count(5, "Service has been restored"), 1);
    EXPECT_EQ(Count(5, "RF signal has been regained"), 1);
    EXPECT_EQ(Count(1, "Charging unit has been disconnected or has failed"), 1);
    EXPECT_EQ(Count(5, "Charging unit has been reconnected"), 1);
    // A low battery is told once while the port stays open.
    EXPECT_EQ(Count(1, "Battery level is low"), 1);
}

TEST_F(StateCheck, AnUnreadableSignalIsLoggedOnceAndARecoveryClearsIt)
{
    Script([](ModemCore& m) {
        Rule refuse;
        refuse.pattern = "AT+CSQ";
        refuse.times = 2;
        m.addRule(refuse);
        m.setSignal(20, 99);
    });
    Start([](GSMDeviceSettings&, GlobalDvcSettings& g) { g.SetStateChkInterval(1); });
    engine->SetTimeOut(kCommandTimeOutSeconds);
    engine->StartStateCheck();
    ASSERT_TRUE(PumpUntil([&] { return !events.signals_.isEmpty(); }, ModemSeconds(15 * 60)))
        << events.AllText().toStdString();
    EXPECT_EQ(CountCommands("AT+CSQ"), 3);
    EXPECT_EQ(events.signals_, QList<qint16>{20});
    EXPECT_EQ(Count(4, "Unable to determine RF signal level"), 1);
    EXPECT_EQ(Count(5, "RF signal has been regained"), 1);
    EXPECT_EQ(CountCommands("AT+CBC"), 0) << "battery checking is off";
}

TEST_F(StateCheck, AnIntervalOfZeroSendsNothing)
{
    Start([](GSMDeviceSettings&, GlobalDvcSettings& g) { g.SetStateChkInterval(0); });
    engine->StartStateCheck();
    PumpUntil([] { return false; }, ModemSeconds(70));
    EXPECT_EQ(CountCommands("AT+CSQ"), 0);
    EXPECT_TRUE(events.signals_.isEmpty());
}

} // namespace
