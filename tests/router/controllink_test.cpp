// The control link's handling of lines it cannot parse: any local client of
// the Router's user can send them, so they must raise neither error mail nor
// SMS (log types 0 to 3) nor one log line each.
#include "common/settings/reglib.h"
#include "drawbox/serverhandler/loopclient.h"
#include "router/controllink.h"
#include "router/controltarget.h"
#include "support/testenv.h"

#include <gtest/gtest.h>
#include <algorithm>

using namespace tessel;
using namespace tessel::router;

namespace {

struct LogEntry {
    qint32 level;
    QString message;
};

class RecordingTarget : public ControlTarget {
public:
    void RemoteServerShutdown() override {}
    void RemoteRestartGateway() override {}
    void RemoteQueryServices() override {}
    void RemoteCheckDBConnection() override {}
    bool StartService(int) override { return true; }
    bool StopService(int) override { return true; }
    bool QueryService(int) override { return false; }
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
        ASSERT_NO_FATAL_FAILURE(SetPort("ManagerPort", test::FreePort(console + 1)));
        link.Load();
    }

    test::TempHome home;
    quint16 console = 0;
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

} // namespace
