// A client in another process that offers its next message from inside its
// MessageStatus handler: every offer is taken and every status arrives, also
// while other events (log lines, received messages, a second modem's
// statuses) arrive inside the handler's own call.
#include "driverprocess.h"
#include "modemix/engine/smsmessagestatus.h"
#include "modemsim/modemsim.h"
#include "modemtesting.h"
#include "smspdus.h"
#include "support/testenv.h"

#include <QCborArray>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace tessel;
using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::StoredMessage;

namespace {

constexpr int kChainPatienceMs = 60000;
constexpr int kChainLength = 24;

struct ChainCase {
    const char* name;
    int modems;          // each one a device that sends; one chain per modem
    bool busyLink;       // every line on the port logged and messages arriving meanwhile
};

class SendFromStatus : public ::testing::TestWithParam<ChainCase> {
protected:
    void SetUp() override
    {
        // This home has no message store, so every offer logs from inside the
        // driver's slot check that the number prefixes cannot be read: a
        // relayed event during the check, as any log line there would be.
        WriteGlobal("CommsMode", "1");
        WriteGlobal("StateChkInterval", "0");
        WriteGlobal("COMPortLogging", GetParam().busyLink ? "1" : "0");
        for (int i = 1; i <= GetParam().modems; ++i) {
            sims.push_back(std::make_unique<modemsim::ModemSim>());
            ASSERT_TRUE(sims.back()->start());
            MapPort(i, sims.back()->portName());
            WriteDevice(i, {{"DeviceName", QStringLiteral("Modem%1").arg(i)}, {"FlushMemory", "1"}});
        }
    }

    void TearDown() override { rpc::endServerProcess(rpc::serverPidPath(kDriverProgram), 2000); }

    tessel::test::TempHome home;
    std::vector<std::unique_ptr<modemsim::ModemSim>> sims;
};

TEST_P(SendFromStatus, EveryOfferIsTakenAndEveryStatusArrives)
{
    const int total = kChainLength * GetParam().modems;
    rpc::RemoteObject::Options options;
    options.callTimeoutMs = kChainPatienceMs;
    auto manager = rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::GSMManager), options);

    int offered = 0;
    QStringList delivered;
    QStringList refused;
    QStringList received;
    auto offer = [&] {
        const QString id = QStringLiteral("M%1").arg(++offered);
        QCborArray args{"Q", id, "", "+447700900123", QStringLiteral("chain %1").arg(offered),
                        QString::number(offered)};
        // Other events, and offers made from their handlers, may come
        // during this call.
        const qint64 answer = manager->callWithRefs("SendMessage", args).toInteger();
        if (answer != statQueued)
            refused.append(QStringLiteral("%1 answered %2").arg(id).arg(answer));
    };
    QObject::connect(manager.get(), &rpc::RemoteObject::eventRaised, [&](const QString& name, QCborArray& args) {
        if (name == "MessageRecieved") {
            received.append(args.at(7).toString());
            args[8] = true;
        } else if (name == "MessageStatus") {
            if (args.at(9).toInteger() == statDelivered)
                delivered.append(args.at(3).toString());
            else
                refused.append(QStringLiteral("%1 status %2").arg(args.at(3).toString()).arg(args.at(9).toInteger()));
            if (GetParam().busyLink && delivered.size() % 6 == 0) {
                // A message arrives at the modem while this handler runs.
                sims.front()->with([](ModemCore& m) { m.storeMessage(StoredMessage::fromPdu(kHelloPdu), true); });
            }
            if (offered < total)
                offer();
        }
    });
    ASSERT_TRUE(manager->call("Init").toBool());
    ASSERT_TRUE(manager->call("StartListening").toBool());

    // One chain per modem: each status offers the next message.
    for (int i = 0; i < GetParam().modems; ++i)
        offer();
    const bool done = rpc::waitUntil([&] { return delivered.size() + refused.size() >= total; }, 10,
                                     QDeadlineTimer(kChainPatienceMs));
    ASSERT_TRUE(done) << "statuses stopped after " << delivered.size() << " of " << total << "; offered " << offered;
    EXPECT_TRUE(refused.isEmpty()) << refused.join("; ").toStdString();
    EXPECT_EQ(delivered.size(), total);
    delivered.removeDuplicates();
    EXPECT_EQ(delivered.size(), total) << "a status came twice";
    // Each message reached a modem once: none was put aside by another.
    qsizetype sent = 0;
    for (const auto& sim : sims)
        sent += sim->with([](ModemCore& m) { return m.sentMessages().size(); });
    EXPECT_EQ(sent, total);
    if (GetParam().busyLink) {
        const int expected = kChainLength / 6;
        EXPECT_TRUE(rpc::waitUntil([&] { return received.size() >= expected; }, 10, QDeadlineTimer(kChainPatienceMs)))
            << received.size();
    }

    EXPECT_TRUE(manager->call("Shutdown").toBool());
    EXPECT_TRUE(DriverProcessGone(*manager, 10000));
}

INSTANTIATE_TEST_SUITE_P(Cases, SendFromStatus,
                         ::testing::Values(ChainCase{"OneModem", 1, false}, ChainCase{"BusyLink", 1, true},
                                           ChainCase{"TwoModems", 2, false}, ChainCase{"TwoModemsBusyLink", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
