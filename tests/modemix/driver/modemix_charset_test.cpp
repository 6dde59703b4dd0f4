// The character set of text mode: the driver writes and reads texts as
// Windows-1252 bytes, so it sets the modem to 8859-1 where it offers it, else
// to IRA; a modem left in its GSM set would turn "@", "$" and "_" into other
// characters both ways.
#include "smsengine.h"

#include "modemix/engine/smsmessagestatus.h"

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::StoredMessage;

namespace {

struct CharsetCase {
    const char* name;
    QList<QByteArray> offered;
    QByteArray chosen;
    QString text; // what arrives and leaves whole
};

void PrintTo(const CharsetCase& c, std::ostream* os)
{
    *os << c.name;
}

class CharacterSet : public SmsEngineTest, public ::testing::WithParamInterface<CharsetCase> {};

TEST_P(CharacterSet, AtDollarAndUnderscoreArriveAndLeaveAsThemselves)
{
    const CharsetCase c = GetParam();
    Script([&](ModemCore& m) {
        m.setCharacterSets(c.offered, "GSM");
        m.storeMessage(StoredMessage::fromText("+447700900123", "07/02/27,10:24:03+08", c.text.toLatin1()), false);
    });
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) {
        d.SetMode(1);
        d.SetFlushMemory(1);
    });
    EXPECT_EQ(sim.with([](ModemCore& m) { return m.characterSet(); }), c.chosen);
    EXPECT_TRUE(engine->ListMessages());
    ASSERT_TRUE(WaitForReceived(1)) << events.AllText().toStdString();
    EXPECT_EQ(Texts(), QStringList{c.text});

    ASSERT_EQ(Queue("+447700900123", c.text), statQueued);
    ASSERT_TRUE(WaitForStatuses(1)) << events.AllText().toStdString();
    ASSERT_EQ(Sent().size(), 1);
    EXPECT_EQ(Sent()[0].text, c.text.toLatin1());
    EXPECT_TRUE(events.LinesWith("character set").isEmpty()) << events.AllText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Modems, CharacterSet,
    ::testing::Values(CharsetCase{"Latin1Offered", {"GSM", "IRA", "8859-1", "UCS2"}, "8859-1",
                                  QStringLiteral("@ $5 a_b \u00e9\u00a3")},
                      CharsetCase{"IraOnly", {"GSM", "IRA"}, "IRA", QStringLiteral("@ $5 a_b")}),
    [](const auto& info) { return std::string(info.param.name); });

// A modem that takes neither set keeps its own, and says so.
TEST_F(CharacterSet, AModemWithoutEitherSetIsLoggedAndStillServed)
{
    Script([](ModemCore& m) { m.setCharacterSets({"GSM", "UCS2"}, "GSM"); });
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetMode(1); });
    EXPECT_EQ(events.LinesWith("takes neither the 8859-1 nor the IRA character set").size(), 1)
        << events.AllText().toStdString();
    EXPECT_EQ(CountCommands("AT+CSCS=\""), 0);
    ASSERT_EQ(Queue("+447700900123", "hello"), statQueued);
    ASSERT_TRUE(WaitForStatuses(1));
    EXPECT_EQ(events.statuses[0].status, statDelivered);
}

} // namespace
