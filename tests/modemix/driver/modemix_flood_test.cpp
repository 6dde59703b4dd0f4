// A flood of new-message notices against one modem engine and the simulator:
// ten thousand notices, most of them repeats or for locations that hold
// nothing, in one burst.
#include "smsengine.h"
#include "smspdus.h"

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::StoredMessage;

namespace {

using Flood = SmsEngineTest;

TEST_F(Flood, TenThousandNoticesOfferEachMessageOnceAndTheEngineGoesOn)
{
    Start();
    events.answer = [](const ReceivedEvent&) { return true; };
    QList<int> notices;
    Script([&](ModemCore& m) {
        m.storeMessage(StoredMessage::fromPdu(kHelloPdu), false);
        m.storeMessage(StoredMessage::fromPdu(kLettersPdu), false);
        m.storeMessage(StoredMessage::fromPdu(kDigitsPdu), false);
    });
    for (int i = 0; i < 10000; ++i)
        notices.append(i % 2 == 0 ? 1 + i % 3 : 4 + i % 7); // the three messages, and seven empty locations
    // In bursts, so that notices also come while messages are offered and
    // deleted.
    for (qsizetype at = 0; at < notices.size(); at += 500) {
        Script([&](ModemCore& m) { m.sendNotices("SM", notices.mid(at, 500)); });
        PumpUntil([] { return false; }, 5);
    }
    ASSERT_TRUE(PumpUntil([&] { return Indexes().isEmpty(); }, 60000)) << events.AllText().left(3000).toStdString();
    PumpUntil([] { return false; }, ModemSeconds(20));
    EXPECT_EQ(Texts(), (QStringList{"hello", "abcdefgh", "1234567{x"})) << "each offered once";
    EXPECT_EQ(CountCommands("AT+CMGD="), 3) << "only what was stored is deleted";
    EXPECT_LT(CountCommands("AT+CMGR="), notices.size() / 10) << "a location is not read again for every notice";
    for (int empty = 4; empty <= 10; ++empty)
        EXPECT_FALSE(events.LinesWith(QStringLiteral("Cannot read memory location: %1").arg(empty)).isEmpty())
            << "location " << empty;

    // Not held up: a message that comes after the flood is read and deleted.
    Script([](ModemCore& m) { m.storeMessage(StoredMessage::fromPdu(kHelloPdu), true); });
    ASSERT_TRUE(WaitForReceived(4, 20000)) << events.AllText().right(3000).toStdString();
    EXPECT_TRUE(PumpUntil([&] { return Indexes().isEmpty(); }, 20000));
    EXPECT_EQ(CountCommands("AT+CMGD="), 4);
}

} // namespace
