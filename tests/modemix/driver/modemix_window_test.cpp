// The driver in its own process offers the messages its modem keeps several
// at once, and deletes each only after the client said it was stored.
#include "smspdus.h"
#include "driverprocess.h"
#include "modemsim/modemsim.h"
#include "modemtesting.h"
#include "support/testenv.h"

#include <QCborArray>
#include <QHash>
#include <QSet>
#include <gtest/gtest.h>

using namespace tessel;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::StoredMessage;

namespace {

// The upper limit for the client's calls and for the polling waits below. A wait ends as soon as
// its condition holds, so a passing run does not spend this time.
constexpr int kWindowPatienceMs = 60000;
// How many offers may stand unanswered at once. The tests that wait for a full window store 100
// messages first, so a driver without a limit would go past this number.
constexpr int kWindow = 64;

// Pads to two digits but does not cut: 10 gives "0A", while 256 would give the three digits "100"
// and shift whatever follows it in a PDU. Callers keep the value within 0 to 255.
QByteArray hex2(int value)
{
    return QByteArray::number(value, 16).rightJustified(2, '0').toUpper();
}

// An SMS-DELIVER in 8-bit data whose text is TEXT.
QByteArray deliverPdu(const QByteArray& text)
{
    // In 8-bit data the length field counts bytes, so the size of the text serves directly. For
    // "m7" the length is "02" and the data "6D37".
    return DeliverPdu("04", "04", hex2(int(text.size())).constData(), text.toHex().toUpper().constData());
}

// The fixture runs the simulated modem and the client side, while the driver under test works in
// its own process. The driver is therefore judged from outside: by the offers the client receives
// and by the commands and storage of the simulator. Offers reach `open`, `offers` and `most`
// through the client's event handler, and the tests read them between waits.
class DriverWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The simulator starts first because its port name is needed for the mapping below. A
        // failed assertion here also keeps the test body from running.
        ASSERT_TRUE(sim.start());
        sim.with([](ModemCore& m) {
            // The fullest test stores 140 messages in total, which stays under this figure.
            m.setStorage("SM", 200);
            return 0;
        });
        // The settings are written before a test calls Create, so a driver started for that client
        // finds them in place.
        MapPort(1, sim.portName());
        WriteGlobal("CommsMode", "1");
        WriteGlobal("StateChkInterval", "0");
        WriteDevice(1, {{"DeviceName", "Remote"}, {"FlushMemory", "1"}});
    }

    // Runs before the members are destroyed, so the driver process is ended while the private home
    // and the simulator still exist.
    void TearDown() override { rpc::endServerProcess(rpc::serverPidPath(kDriverProgram), 2000); }

    // A client that answers later: each received message waits in `open`
    // until the test answers it.
    std::unique_ptr<rpc::RemoteObject> Create()
    {
        rpc::RemoteObject::Options options;
        options.callTimeoutMs = kWindowPatienceMs;
        auto object = rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::GSMManager), options);
        // The handler holds a plain pointer, not an owning one: an owning copy inside the object's
        // own connection would keep the object alive after the test let go of it.
        rpc::RemoteObject* raw = object.get();
        QObject::connect(raw, &rpc::RemoteObject::eventRaised, [this, raw](const QString& name, QCborArray& args) {
            if (name != "MessageRecieved")
                return;
            const QString text = args.at(7).toString();
            // The text identifies a message, so the texts within a test must differ. A repeated
            // offer raises the count here, but in `open` it would replace the earlier entry.
            ++offers[text];
            open.insert(text, raw->deferAnswer());
            // `open` grows only in this handler, so measuring after the insert catches the highest
            // number of unanswered offers.
            most = std::max(most, int(open.size()));
        });
        return object;
    }

    // Answers every open offer: stored unless its text is in NOTSTORED.
    void AnswerAll(const QSet<QString>& notStored = {})
    {
        // The open offers are moved out before the first answer is sent. An offer that arrives in
        // the meantime goes into the fresh hash and cannot disturb this iteration; the next call
        // answers it.
        const auto answering = std::exchange(open, {});
        for (auto it = answering.begin(); it != answering.end(); ++it) {
            QCborArray args = it.value()->args();
            // Argument 8 is the event's last one, the flag passed by reference that carries the
            // client's verdict back. The other arguments return as they came.
            args[8] = !notStored.contains(it.key());
            it.value()->send(args);
        }
    }

    // Returns the location the simulator gave the message, which ties a text to the deletes seen
    // later. With notify false the message is stored quietly, as one already there before
    // listening; with true it is announced.
    int Store(const QString& text, bool notify)
    {
        return sim.with([&](ModemCore& m) { return m.storeMessage(StoredMessage::fromPdu(deliverPdu(text.toLatin1())), notify); });
    }

    // How often each location was deleted.
    QHash<int, int> Deletes()
    {
        // Counts delete commands in the simulator's command log, which spans restarts of the
        // driver within a test. The prefix is eight characters long, so "AT+CMGD=17" counts for
        // location 17. Anything but a plain number after it would be counted under location 0.
        return sim.with([](ModemCore& m) {
            QHash<int, int> n;
            for (const QByteArray& line : m.commandLines()) {
                if (line.startsWith("AT+CMGD="))
                    ++n[line.mid(8).trimmed().toInt()];
            }
            return n;
        });
    }

    QSet<int> OnDevice()
    {
        return sim.with([](ModemCore& m) {
            const QList<int> indexes = m.store().indexes("SM");
            return QSet<int>(indexes.begin(), indexes.end());
        });
    }

    static void Serve(int ms)
    {
        // The condition never holds, so this lasts the full time while events are served. It gives
        // an unwanted offer or delete the chance to show up.
        rpc::waitUntil([] { return false; }, 5, QDeadlineTimer(ms));
    }

    // Declared first and so destroyed last: the home outlasts the simulator and the pending
    // answers.
    tessel::test::TempHome home;
    modemsim::ModemSim sim;
    QHash<QString, std::shared_ptr<rpc::EventAnswer>> open;
    QHash<QString, int> offers;
    int most = 0;
};

TEST_F(DriverWindow, ManyMessagesAreOfferedAtOnceAndEachLeavesTheModemOnlyOnceItsOwnAnswerSaidStored)
{
    QHash<QString, int> locationOf;
    for (int i = 0; i < 100; ++i)
        locationOf.insert(QStringLiteral("listed %1").arg(i), Store(QStringLiteral("listed %1").arg(i), false));
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool());
    ASSERT_TRUE(manager->call("StartListening").toBool());

    // A full window is out, and nothing more, while no answer has come.
    ASSERT_TRUE(rpc::waitUntil([&] { return int(open.size()) == kWindow; }, 5, QDeadlineTimer(kWindowPatienceMs)));
    // Reaching 64 does not prove that the driver stops there. Half a second more would let a 65th
    // offer arrive.
    Serve(500);
    EXPECT_EQ(int(open.size()), kWindow);
    EXPECT_TRUE(Deletes().isEmpty()) << "nothing leaves the modem before its answer";

    // More arrive while it listens; some are answered "not stored".
    for (int i = 0; i < 40; ++i)
        locationOf.insert(QStringLiteral("new %1").arg(i), Store(QStringLiteral("new %1").arg(i), true));
    // Refusing by location spreads the refusals: locations 7, 14, 21 and so on are answered "not
    // stored", whichever texts they hold.
    QSet<QString> notStored;
    for (auto it = locationOf.cbegin(); it != locationOf.cend(); ++it) {
        if (it.value() % 7 == 0)
            notStored.insert(it.key());
    }
    ASSERT_FALSE(notStored.isEmpty());
    // Each poll answers what is open, which makes room for further offers. Both counts are needed,
    // because a delete follows its answer and the last ones may still be on their way when the
    // last offer has come.
    ASSERT_TRUE(rpc::waitUntil(
        [&] {
            AnswerAll(notStored);
            return offers.size() == locationOf.size() && Deletes().size() == locationOf.size() - notStored.size();
        },
        5, QDeadlineTimer(kWindowPatienceMs)))
        << offers.size() << " offered, " << Deletes().size() << " deleted";
    EXPECT_LE(most, kWindow);

    QSet<int> kept;
    for (const QString& text : notStored)
        kept.insert(locationOf.value(text));
    const QHash<int, int> deletes = Deletes();
    for (auto it = deletes.cbegin(); it != deletes.cend(); ++it) {
        EXPECT_FALSE(kept.contains(it.key())) << "location " << it.key() << " was answered not stored";
        EXPECT_EQ(it.value(), 1) << "location " << it.key() << " deleted more than once";
    }
    EXPECT_EQ(OnDevice(), kept) << "exactly the messages not stored stay";
    // A refused message stays on the modem and could be offered again, so a count of one matters
    // for those as well as for the deleted ones.
    for (auto it = offers.cbegin(); it != offers.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString() << " offered again before its pause";
}

TEST_F(DriverWindow, AClientThatLetsGoWithAnswersOutstandingLeavesThoseMessagesOnTheModem)
{
    QHash<QString, int> locationOf;
    for (int i = 0; i < 100; ++i)
        locationOf.insert(QStringLiteral("m%1").arg(i), Store(QStringLiteral("m%1").arg(i), false));
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool());
    ASSERT_TRUE(manager->call("StartListening").toBool());
    ASSERT_TRUE(rpc::waitUntil([&] { return int(open.size()) == kWindow; }, 5, QDeadlineTimer(kWindowPatienceMs)));

    // Ten are answered stored; the client goes with the rest outstanding.
    QSet<int> answeredStored;
    // keys() returns a copy, so taking entries out of `open` inside the loop does not upset the
    // iteration.
    for (const QString& text : open.keys().mid(0, 10)) {
        QCborArray args = open.value(text)->args();
        args[8] = true;
        open.take(text)->send(args);
        answeredStored.insert(locationOf.value(text));
    }
    manager.reset();
    // Once the process has ended it can send no further delete, so the check below sees the final
    // state of this run.
    ASSERT_TRUE(rpc::waitUntil([] { return rpc::pidFileHolder(rpc::serverPidPath(kDriverProgram)) == 0; }, 10,
                               QDeadlineTimer(kWindowPatienceMs)))
        << "the driver ends once its client has gone";
    // Checks one direction only: a delete must belong to an answered message, but an answered
    // message may still be on the modem if the client left before its delete went out.
    for (int location : Deletes().keys())
        EXPECT_TRUE(answeredStored.contains(location)) << "location " << location << " deleted unanswered";
    // These answers belong to the client that is gone. They are dropped so that AnswerAll deals
    // only with offers made to the new one.
    open.clear();

    // Started again, each message still there is offered and leaves once.
    offers.clear();
    manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool());
    ASSERT_TRUE(manager->call("StartListening").toBool());
    // Waits for an empty modem, not for a number of offers, since how many of the ten answered
    // messages were deleted in the first run is not fixed.
    ASSERT_TRUE(rpc::waitUntil(
        [&] {
            AnswerAll();
            return OnDevice().isEmpty();
        },
        5, QDeadlineTimer(kWindowPatienceMs)))
        << OnDevice().size() << " still on the modem";
    // The command log covers both runs. If the first deleted 10 locations, the second must add
    // exactly the other 90, none of them twice.
    const QHash<int, int> deletes = Deletes();
    EXPECT_EQ(deletes.size(), 100);
    for (auto it = deletes.cbegin(); it != deletes.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << "location " << it.key() << " deleted more than once";
}

// Text mode, through the driver's process: each text arrives whole whatever
// lines it holds, and one answered "not stored" stays on the modem.
TEST_F(DriverWindow, TextModeMessagesLeaveTheModemOnlyWhenAnsweredStored)
{
    // Replaces the device values from SetUp before the driver is started, adding the mode.
    WriteDevice(1, {{"DeviceName", "Remote"}, {"FlushMemory", "1"}, {"Mode", "1"}});
    // The texts hold lines that look like a modem's own replies, an error, a final OK and a
    // new-message notice, so a reader that takes body lines for replies would cut them short or
    // act on them.
    const QStringList listed{"plain one", "MT-err status line\r\n+CMS ERROR: 500\r\nend", "MT-ok just\r\nOK"};
    const QStringList announced{"MT-cmti see below\r\n+CMTI: \"SM\",9\r\nend", "plain two"};
    QHash<QString, int> locationOf;
    auto store = [&](const QString& text, bool notify) {
        locationOf.insert(text, sim.with([&](ModemCore& m) {
            return m.storeMessage(StoredMessage::fromText("+447700900123", "07/02/27,10:24:03+08", text.toLatin1()),
                                  notify);
        }));
    };
    for (const QString& text : listed)
        store(text, false);
    auto manager = Create();
    ASSERT_TRUE(manager->call("Init").toBool());
    ASSERT_TRUE(manager->call("StartListening").toBool());
    for (const QString& text : announced)
        store(text, true);

    // One listed and one announced message are refused, both with misleading lines. Of five
    // messages three must therefore be deleted.
    const QSet<QString> notStored{listed.at(1), announced.at(0)};
    ASSERT_TRUE(rpc::waitUntil(
        [&] {
            AnswerAll(notStored);
            return offers.size() == locationOf.size() && Deletes().size() == locationOf.size() - notStored.size();
        },
        5, QDeadlineTimer(kWindowPatienceMs)))
        << offers.size() << " offered, " << Deletes().size() << " deleted; offered: "
        << QStringList(offers.keys()).join(" | ").toStdString();
    // Leaves time for a stray offer, such as one prompted by the false notice for location 9, and
    // answers it before the final state is compared.
    Serve(500);
    AnswerAll(notStored);
    QSet<int> kept;
    for (const QString& text : notStored)
        kept.insert(locationOf.value(text));
    EXPECT_EQ(OnDevice(), kept) << "exactly the messages not stored stay";
    for (int location : Deletes().keys())
        EXPECT_FALSE(kept.contains(location)) << "location " << location << " was answered not stored";
    // The wait above compared only the number of texts. Comparing the texts themselves shows a cut
    // or altered one, which would appear here as a different key.
    EXPECT_EQ(QSet<QString>(offers.keyBegin(), offers.keyEnd()), QSet<QString>(locationOf.keyBegin(), locationOf.keyEnd()))
        << "every text arrives whole";
}

} // namespace
