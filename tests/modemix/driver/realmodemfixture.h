/*
 * Runs the driver in a process of its own and talks to it through a remote object, while a
 * simulated modem stands behind port 1. StartSim puts the simulator, the port map and the settings
 * in place before Create makes the object. From then on the object's events fill the fixture's
 * lists, which tests poll through Wait, while Sent reads the other end, the messages the simulator
 * holds.
 */
#pragma once

#include "driverprocess.h"
#include "modemtesting.h"
#include "modemsim/modemsim.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/eventwait.h"
#include "platform/rpc/remoteobject.h"
#include "platform/rpc/serverprocess.h"
#include "support/testenv.h"

#include <QCborArray>
#include <QStringList>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

// The driver in its own process against one simulated modem: the events it
// raises (received texts, statuses, log lines) and what the modem got.
namespace tessel::modemix::test {

constexpr int kRealPatienceMs = 60000;

class DriverProcessTest : public ::testing::Test {
protected:
    // ASSERT_TRUE returns only from this function: if the simulator does not start, nothing is
    // mapped or written, yet the calling test goes on unless it checks HasFatalFailure().
    void StartSim(const std::function<void(modemsim::ModemCore&)>& configure)
    {
        // An empty std::function throws when called, so a test without special setup may pass
        // nullptr. The configuration is applied before the modem starts.
        if (configure)
            sim.with(configure);
        ASSERT_TRUE(sim.start());
        MapPort(1, sim.portName());
        WriteGlobal("CommsMode", "1");
        WriteGlobal("StateChkInterval", "0");
    }

    // Runs before the members are destroyed, so the server process is ended while the simulator
    // and the temporary home still exist.
    void TearDown() override { rpc::endServerProcess(rpc::serverPidPath(kDriverProgram), 2000); }

    std::unique_ptr<rpc::RemoteObject> Create()
    {
        rpc::RemoteObject::Options options;
        options.callTimeoutMs = kRealPatienceMs;
        auto object = rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::GSMManager), options);
        // Connected without a context object, the handler runs directly inside the emit, so a flag
        // it sets in args is there when the emit returns. It captures the fixture, which must
        // outlive the returned object.
        QObject::connect(object.get(), &rpc::RemoteObject::eventRaised, [this](const QString& name, QCborArray& args) {
            if (name == "MessageRecieved") {
                received.append(args.at(7).toString());
                args[8] = true; // stored
            } else if (name == "MessageSegmentRecieved") {
                segments.append(args);
                args[11] = true; // stored
            } else if (name == "MessageStatus") {
                statuses.append(args);
            } else if (name == "EventLog") {
                logs.append(args.at(3).toString());
            }
        });
        return object;
    }

    bool Wait(const std::function<bool()>& done, int ms = kRealPatienceMs)
    {
        return rpc::waitUntil(done, 10, QDeadlineTimer(ms));
    }

    bool Logged(const QString& part) const
    {
        for (const QString& line : logs) {
            if (line.contains(part))
                return true;
        }
        return false;
    }

    std::string Log() const { return logs.join("\n").toStdString(); }

    qint64 Send(rpc::RemoteObject& manager, const QString& id, const QString& text)
    {
        QCborArray args{"Q", id, "", "+447700900123", text, ""};
        return manager.callWithRefs("SendMessage", args).toInteger();
    }

    QList<modemsim::SentMessage> Sent()
    {
        // The lambda returns by value, so the caller gets a copy as of this call and must ask
        // again to see later messages.
        return sim.with([](modemsim::ModemCore& m) { return m.sentMessages(); });
    }

    // Declared before the simulator, so it is constructed first and destroyed last.
    tessel::test::TempHome home;
    modemsim::ModemSim sim;
    QStringList received;
    // The arguments of each part of a long message raised.
    QList<QCborArray> segments;
    QStringList logs;
    QList<QCborArray> statuses;
};

} // namespace tessel::modemix::test
