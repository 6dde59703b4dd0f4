// The control link: lines it cannot parse (any local client of the Router's
// user can send them, so they must raise neither error mail nor SMS, log
// types 0 to 3, nor one log line each), and which client's commands run when
// clients go and come while a command waits.
#include "common/settings/reglib.h"
#include "drawbox/serverhandler/loopclient.h"
#include "router/controllink.h"
#include "router/controltarget.h"
#include "support/testenv.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>
#include <algorithm>

using namespace tessel;
using namespace tessel::router;

namespace {

// Waits in an event loop of its own, as the Router's base loop and its
// nested waits do (the link runs commands only from the base one).
bool LoopUntil(const std::function<bool()>& ready, int timeoutMs = 10000)
{
    QEventLoop loop;
    QTimer poll;
    QDeadlineTimer deadline(timeoutMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (ready() || deadline.hasExpired())
            loop.quit();
    });
    poll.start(5);
    if (!ready())
        loop.exec();
    return ready();
}

struct LogEntry {
    qint32 level;
    QString message;
};

class RecordingTarget : public ControlTarget {
public:
    void RemoteServerShutdown() override { calls << QStringLiteral("shutdown"); }
    void RemoteRestartGateway() override {}
    void RemoteQueryServices() override {}
    void RemoteCheckDBConnection() override {}
    // What happens while a start waits in a nested loop, as the Router's does.
    bool StartService(int service) override
    {
        calls << QStringLiteral("start%1").arg(service);
        if (duringStart)
            duringStart();
        return true;
    }
    bool StopService(int service) override
    {
        calls << QStringLiteral("stop%1").arg(service);
        return true;
    }
    bool QueryService(int) override { return false; }

    QStringList calls;
    std::function<void()> duringStart;
    void WriteLog(const QString&, qint32 Level, const QString&, const QString& Message) override
    {
        entries.push_back({Level, Message});
    }

    std::vector<LogEntry> entries;

    // Entries whose message contains TEXT.
    int Count(const QString& text) const
    {
        return int(std::count_if(entries.begin(), entries.end(),
                                 [&](const LogEntry& e) { return e.message.contains(text); }));
    }

    std::vector<LogEntry> Malformed() const
    {
        std::vector<LogEntry> found;
        for (const LogEntry& e : entries) {
            if (e.message.startsWith(QLatin1String("Control link:")))
                found.push_back(e);
        }
        return found;
    }
};

void SetPort(const char* name, quint16 port)
{
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer"),
                                     QLatin1String(name), RegValueType::String, QString::number(port)),
              0);
}

// A link loaded on free ports in a home of its own; CONSOLE is the Console's.
class ControlLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        console = test::FreePort(20000);
        ASSERT_NO_FATAL_FAILURE(SetPort("ConsolePort", console));
        manager = test::FreePort(console + 1);
        ASSERT_NO_FATAL_FAILURE(SetPort("ManagerPort", manager));
        link.Load();
    }

    test::TempHome home;
    quint16 console = 0;
    quint16 manager = 0;
    RecordingTarget target;
    ControlLink link{target};
};

TEST_F(ControlLinkTest, MalformedLinesAreOneWarningPerConnection)
{
    ASSERT_EQ(link.ConsolePort(), console);

    // No command at all, and a log line whose level is no number.
    const QByteArray bad = "garbage\r\nCONTROL:LOG:2026-01-01 00:00:00|high|Console|text\r\nmore garbage\r\n";
    for (int connection = 1; connection <= 2; ++connection) {
        test::LoopClient client;
        ASSERT_TRUE(client.Connect(console));
        client.Send(bad);
        client.Send(bad);
        // A well-formed line after them is still handled: its entry shows
        // that everything before it has been read.
        client.Send("CONTROL:LOG:2026-01-01 00:00:00|6|Console|done\r\n");
        ASSERT_TRUE(test::SpinUntil([&] { return target.Count(QStringLiteral("done")) == connection; }));
        const std::vector<LogEntry> malformed = target.Malformed();
        ASSERT_EQ(malformed.size(), size_t(connection)) << "connection " << connection;
        EXPECT_EQ(malformed.back().level, 4);
        EXPECT_TRUE(malformed.back().message.contains(QLatin1String("has no command")))
            << malformed.back().message.toStdString();
        client.Close();
        // The next connection is a new one, not a takeover of this one.
        ASSERT_TRUE(test::SpinUntil([&] { return target.Count(QStringLiteral("has been closed")) == connection; }));
    }
}

// The windows write and read the link in UTF-8: a line they send reaches the
// log whole, and a line pushed to the Console arrives in the same encoding.
TEST_F(ControlLinkTest, TextBeyondAsciiTravelsInUtf8BothWays)
{
    test::LoopClient client;
    ASSERT_TRUE(client.Connect(console));
    const QString text = QStringLiteral("Caf\u00e9 \u20ac5 \u0394");
    client.Send("CONTROL:LOG:2026-01-01 00:00:00|6|Console|" + text.toUtf8() + "\r\n");
    ASSERT_TRUE(test::SpinUntil([&] { return target.Count(QStringLiteral("5 ")) == 1; }));
    EXPECT_EQ(target.entries.back().message, text);
    link.SendUIData(text);
    // The Router ends its lines with a bare LF.
    const std::optional<QByteArray> line = client.ReadLine(5000, "\n");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(QString::fromUtf8(line->trimmed()), text);
}

// A client sends a command and closes while an earlier one of its commands
// still runs: the command is carried out, also when another client has
// connected meanwhile.
TEST_F(ControlLinkTest, WhatAClosedClientSentStillRuns)
{
    struct Case {
        const char* what;
        bool manager;
        bool newcomer;
    };
    for (const Case c : {Case{"Console", false, false}, Case{"Console, another connects", false, true},
                         Case{"Manager", true, false}, Case{"Manager, another connects", true, true}}) {
        SCOPED_TRACE(c.what);
        target.calls.clear();
        const quint16 port = c.manager ? manager : console;
        const int closedBefore = target.Count(QStringLiteral("has been closed"));
        const int connectedBefore = target.Count(QStringLiteral("connected on IP Address"));
        test::LoopClient first;
        test::LoopClient second;
        bool startDone = false;
        target.duringStart = [&] {
            first.Close();
            ASSERT_TRUE(LoopUntil([&] { return target.Count(QStringLiteral("has been closed")) > closedBefore; }));
            if (c.newcomer) {
                ASSERT_TRUE(second.Connect(port));
                ASSERT_TRUE(LoopUntil(
                    [&] { return target.Count(QStringLiteral("connected on IP Address")) == connectedBefore + 2; }));
            }
            startDone = true;
        };
        ASSERT_TRUE(first.Connect(port));
        first.Send("CONTROL:STARTSERVICE1\r\nCONTROL:STOPSERVICE2\r\nCONTROL:SHUTDOWN\r\n");
        ASSERT_TRUE(LoopUntil([&] { return target.calls.size() == 3; })) << target.calls.join(' ').toStdString();
        EXPECT_TRUE(startDone);
        EXPECT_EQ(target.calls, QStringList({"start1", "stop2", "shutdown"}));
        second.Close();
        if (c.newcomer) {
            ASSERT_TRUE(LoopUntil([&] { return target.Count(QStringLiteral("has been closed")) == closedBefore + 2; }));
        }
    }
}

// A second Manager takes the slot over while a command of the first runs:
// the first's commands read but not yet run are dropped; the second's run.
TEST_F(ControlLinkTest, ASecondManagerTakingTheSlotDropsTheFirstsWaitingCommands)
{
    test::LoopClient first;
    test::LoopClient second;
    target.duringStart = [&] {
        ASSERT_TRUE(second.Connect(manager));
        const std::optional<QByteArray> quit = first.ReadLine(5000, "\n");
        ASSERT_TRUE(quit.has_value());
        EXPECT_EQ(*quit, "CONTROL:Quit");
        // Sent by the first after it was told to quit: not read.
        first.Send("CONTROL:STOPSERVICE1\r\n");
        second.Send("CONTROL:STOPSERVICE3\r\n");
        LoopUntil([] { return false; }, 300);
    };
    ASSERT_TRUE(first.Connect(manager));
    first.Send("CONTROL:STARTSERVICE1\r\nCONTROL:STOPSERVICE2\r\nCONTROL:SHUTDOWN\r\n");
    ASSERT_TRUE(LoopUntil([&] { return target.calls.size() >= 2; }));
    LoopUntil([] { return false; }, 300);
    EXPECT_EQ(target.calls, QStringList({"start1", "stop3"}));
}

} // namespace
