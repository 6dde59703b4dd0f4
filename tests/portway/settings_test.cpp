/*
 * Checks how stored registry strings become a PortwaySettings value, and what EventLogFile puts on
 * disk. The settings tests share one path: a TempHome gives an empty store, the two helpers write
 * strings into it, and a single PortwaySettings::Read() yields both the fields and the Problems
 * list. The TempHome has to exist before the first write and live until the read. The log test
 * instead writes through EventLogFile and compares the bytes of the file afterwards.
 */
#include "portway/eventlogfile.h"
#include "portway/portwaysettings.h"

#include "common/settings/reglib.h"
#include "support/testenv.h"

#include <QFile>
#include <gtest/gtest.h>

namespace tessel {
namespace {

// A failed ASSERT in here returns from this helper only; the calling test runs on and will usually
// fail again at its own expectations.
void Write(const QString& key, const QString& name, const QString& value)
{
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, key, name, RegValueType::String, value), 0);
}

void WritePortway(const QString& name, const QString& value)
{
    Write(PortwaySettings::Key(), name, value);
}

// An absent value is not a problem: the default applies and Problems stays empty, unlike a value
// that is present but unusable.
TEST(PortwaySettings, AbsentValuesGiveTheDefaults)
{
    test::TempHome home;
    const PortwaySettings s = PortwaySettings::Read();
    EXPECT_EQ(s.DomainName, QStringLiteral("tesselserver.domain"));
    EXPECT_FALSE(s.AuthDomain);
    EXPECT_EQ(s.SMTPSvrPort, 25);
    EXPECT_EQ(s.MaxSMTPCons, 8);
    EXPECT_EQ(s.AcceptIPs, QString());
    EXPECT_EQ(s.POP3SvrPort, 110);
    EXPECT_EQ(s.MaxPOP3Cons, 32);
    EXPECT_TRUE(s.ForceP3MsgDelete);
    EXPECT_FALSE(s.RouteNonDelivery);
    EXPECT_EQ(s.LogMode, 1);
    EXPECT_TRUE(s.Problems.isEmpty());
}

TEST(PortwaySettings, OnlyExactlyOneRoutesNonDeliveryReports)
{
    // The value is stored as DiscardNonDelivery but read into RouteNonDelivery without inversion:
    // "1" gives true. Anything else gives false, even "2" or "yes".
    const struct {
        const char* stored;
        bool route;
    } cases[] = {{"1", true}, {"0", false}, {"", false}, {"2", false}, {"yes", false}};
    for (const auto& c : cases) {
        test::TempHome home;
        WritePortway(QStringLiteral("DiscardNonDelivery"), QString::fromLatin1(c.stored));
        EXPECT_EQ(PortwaySettings::Read().RouteNonDelivery, c.route) << c.stored;
    }
}

// A list the servers cannot match is named once, when the settings are read
// at start, instead of a warning at each refused connection alone.
TEST(PortwaySettings, AnAddressListNoClientCanMatchIsReported)
{
    const struct {
        const char* stored;
        const char* named; // empty: no problem
        bool nobody;
    } cases[] = {
        {"127.0.0.1,10.0.0.1", "127.0.0.1,10.0.0.1", true},
        {"10.0.0.300", "10.0.0.300", true},
        {"127.0.0.1;10.0.0.300", "10.0.0.300", false},
        {"127.0.0.1; 10.0.0.2", " 10.0.0.2", false},
        {"127.0.0.1;10.*.*.*;;", "", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        test::TempHome home;
        WritePortway(QStringLiteral("AcceptIPs"), QString::fromLatin1(c.stored));
        const QStringList problems = PortwaySettings::Read().Problems;
        if (!*c.named) {
            EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
            continue;
        }
        ASSERT_EQ(problems.size(), 1);
        // The closing quote and comma in the pattern pin the whole entry, leading space included.
        EXPECT_TRUE(problems[0].contains(QStringLiteral("AcceptIPs holds \"%1\",").arg(QLatin1String(c.named))))
            << problems[0].toStdString();
        EXPECT_EQ(problems[0].contains(QLatin1String("every client is refused")), c.nobody) << problems[0].toStdString();
    }
}

TEST(PortwaySettings, StoredValuesAreRead)
{
    // Each value stored below differs from its default, so no expectation can pass because a value
    // was ignored.
    test::TempHome home;
    WritePortway(QStringLiteral("DomainName"), QStringLiteral("example.org"));
    WritePortway(QStringLiteral("AuthDomain"), QStringLiteral("1"));
    WritePortway(QStringLiteral("SMTPSvrPort"), QStringLiteral("2525"));
    WritePortway(QStringLiteral("MaxSMTPCons"), QStringLiteral("3"));
    WritePortway(QStringLiteral("AcceptIPs"), QStringLiteral("10.0.0.1;127.0.*.*"));
    WritePortway(QStringLiteral("POP3SvrPort"), QStringLiteral("40110"));
    WritePortway(QStringLiteral("MaxPOP3Cons"), QStringLiteral("128"));
    WritePortway(QStringLiteral("ForceP3MsgDelete"), QStringLiteral("0"));
    // LogMode is read from the Logging key, not from the one WritePortway uses.
    Write(QStringLiteral("Software\\Quillon\\TesselServer\\Logging"), QStringLiteral("LogMode"), QStringLiteral("2"));
    const PortwaySettings s = PortwaySettings::Read();
    EXPECT_EQ(s.DomainName, QStringLiteral("example.org"));
    EXPECT_TRUE(s.AuthDomain);
    EXPECT_EQ(s.SMTPSvrPort, 2525);
    EXPECT_EQ(s.MaxSMTPCons, 3);
    EXPECT_EQ(s.AcceptIPs, QStringLiteral("10.0.0.1;127.0.*.*"));
    EXPECT_EQ(s.POP3SvrPort, 40110);
    EXPECT_EQ(s.MaxPOP3Cons, 128);
    EXPECT_FALSE(s.ForceP3MsgDelete);
    EXPECT_EQ(s.LogMode, 2);
    EXPECT_TRUE(s.Problems.isEmpty());
}

TEST(PortwaySettings, UnusableNumbersKeepTheirDefaultsWithAWarning)
{
    test::TempHome home;
    // Not a number, zero and too large: each keeps the default and adds one problem. The port of
    // 70000 is kept as read and adds none, hence three problems from four bad values.
    WritePortway(QStringLiteral("SMTPSvrPort"), QStringLiteral("twenty-five"));
    WritePortway(QStringLiteral("MaxPOP3Cons"), QStringLiteral("0"));
    WritePortway(QStringLiteral("MaxSMTPCons"), QStringLiteral("70000"));
    // A port out of range is the server's to refuse, with its own report.
    WritePortway(QStringLiteral("POP3SvrPort"), QStringLiteral("70000"));
    const PortwaySettings s = PortwaySettings::Read();
    EXPECT_EQ(s.SMTPSvrPort, 25);
    EXPECT_EQ(s.MaxPOP3Cons, 32);
    EXPECT_EQ(s.MaxSMTPCons, 8);
    EXPECT_EQ(s.POP3SvrPort, 70000);
    ASSERT_EQ(s.Problems.size(), 3);
    EXPECT_TRUE(s.Problems[0].contains(QStringLiteral("SMTPSvrPort holds \"twenty-five\"")));
}

TEST(PortwayLog, EntriesAreOneLineAndFilteredByTheLogMode)
{
    test::TempHome home;
    const QString path = home.filePath(QStringLiteral("logs/gateway.log"));
    {
        // The inner scope destroys the log before the file is read back.
        EventLogFile log(path);
        ASSERT_TRUE(log.IsFileOpen());
        log.SetLogMode(0);
        // The "\r\n" pair becomes one space, not two, as does a lone "\n" or "\r": the entry reads
        // "a b c d".
        log.Write(QStringLiteral("2024-01-02 03:04:05"), 4, QStringLiteral("Portway"), QStringLiteral("a\r\nb\nc\rd"));
        log.Write(QStringLiteral("2024-01-02 03:04:05"), 6, QStringLiteral("Portway"), QStringLiteral("not in mode 0"));
        // The mode takes effect for the next entry on the open log. Level 6 is dropped in mode 0
        // and written in mode 1, where level 7 is still dropped.
        log.SetLogMode(1);
        log.Write(QStringLiteral("2024-01-02 03:04:06"), 6, QStringLiteral("Portway"), QStringLiteral("in mode 1"));
        log.Write(QStringLiteral("2024-01-02 03:04:06"), 7, QStringLiteral("Portway"), QStringLiteral("trace"));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("2024-01-02 03:04:05 [4] Portway: a b c d\n"
                                         "2024-01-02 03:04:06 [6] Portway: in mode 1\n"));
}

} // namespace
} // namespace tessel
