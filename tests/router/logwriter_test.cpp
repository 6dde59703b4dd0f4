// The log writer: the text file, the database event log, the display report,
// and errors by mail (to aiosmtpd on loopback) and by SMS (queued), on SQLite
// and PostgreSQL; the settings it reads.
#include "common/data/dbfixture.h"
#include "common/settings/reglib.h"
#include "common/text/qstringprint.h"
#include "log/logwriter.h"
#include "platform/log/logfile.h"
#include "platform/home/installhome.h"
#include "platform/wake/wakeup.h"
#include "portway/upstream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QThread>
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <functional>
#include <unistd.h>

namespace tessel::test {
namespace {

class LogWriterTest : public DatabaseTest {
protected:
    UpstreamSmtp upstream;
    quint16& port = upstream.port;

    void StartUpstream() { ASSERT_NO_FATAL_FAILURE(upstream.Start()); }
    QList<QJsonObject> Mails() const { return upstream.Messages(); }

    logging::LoggingSettings ErrorSettings() const
    {
        logging::LoggingSettings settings;
        settings.Console = false;
        settings.SystemLog = false;
        settings.Database = false;
        settings.Mail = true;
        settings.Dropbay = QStringLiteral("127.0.0.1");
        settings.SMTPPort = port;
        settings.SMTPSendTo = QStringLiteral("admin@example.org");
        settings.Sms = true;
        settings.SMSAddress = QStringLiteral("447700900123");
        return settings;
    }

    qint64 SmsCount() { return scalar(QStringLiteral("SELECT COUNT(*) FROM SMSQueue")).toLongLong(); }
};

// Errors that come together go out as one mail and one SMS; other entries
// never do, and nothing is sent twice.
TEST_P(LogWriterTest, ErrorsGoOutTogetherByMailAndBySms)
{
    StartUpstream();
    logging::LogWriter writer(ErrorSettings(), nullptr, std::chrono::milliseconds(100));
    const QString when = QStringLiteral("2026-12-14 10:00:00");
    writer.WriteEntry(when, 2, QStringLiteral("Router:"), QStringLiteral("Disk full"));
    writer.WriteEntry(when, 5, QStringLiteral("Router:"), QStringLiteral("Application started"));
    writer.WriteEntry(when, 3, QStringLiteral("Linkwell"), QStringLiteral("Queue stuck"));
    writer.WriteEntry(when, 4, QStringLiteral("Router:"), QStringLiteral("Only a warning"));
    ASSERT_TRUE(SpinUntil([&] { return Mails().size() == 1 && SmsCount() == 1; }, 20000))
        << Mails().size() << " mails, " << SmsCount() << " SMS";

    const QJsonObject mail = Mails().at(0);
    EXPECT_EQ(mail.value(QStringLiteral("to")).toVariant().toStringList(), QStringList{QStringLiteral("admin@example.org")});
    const QString data = mail.value(QStringLiteral("data")).toString();
    EXPECT_TRUE(data.contains(QStringLiteral("Subject: TesselServer: 2 error(s) logged"))) << data.toStdString();
    EXPECT_TRUE(data.contains(QStringLiteral("2026-12-14 10:00:00 (2) Router: Disk full")));
    EXPECT_TRUE(data.contains(QStringLiteral("2026-12-14 10:00:00 (3) Linkwell Queue stuck")));
    EXPECT_FALSE(data.contains(QStringLiteral("Application started")));
    EXPECT_FALSE(data.contains(QStringLiteral("Only a warning")));

    EXPECT_EQ(scalar(QStringLiteral("SELECT ToAddress FROM SMSQueue")).toString(), QStringLiteral("447700900123"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Direction FROM SMSQueue")).toString(), QStringLiteral("O"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Body FROM SMSQueue")).toString(),
              QStringLiteral("TesselServer: (+1 more) Router: Disk full"));

    // A later error is a mail and an SMS of its own.
    writer.WriteEntry(when, 1, QStringLiteral("Router:"), QStringLiteral("Database gone"));
    ASSERT_TRUE(SpinUntil([&] { return Mails().size() == 2 && SmsCount() == 2; }, 20000));
    const QString second = Mails().at(1).value(QStringLiteral("data")).toString();
    EXPECT_TRUE(second.contains(QStringLiteral("Database gone")));
    EXPECT_FALSE(second.contains(QStringLiteral("Disk full")));
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(Mails().size(), 2);
    EXPECT_EQ(SmsCount(), 2);
}

// The queued SMS is the transport service's to send: it is woken, and finds
// the SMS there, rather than waiting for its next poll.
TEST_P(LogWriterTest, AnErrorSmsWakesTheTransportService)
{
    ASSERT_TRUE(QDir().mkpath(home::runDir()));
    wake::Listener transport(wake::Program::Transport);
    QString error;
    ASSERT_TRUE(transport.listen(error)) << error.toStdString();
    qint64 queuedWhenWoken = -1;
    QObject::connect(&transport, &wake::Listener::woken, [&] { queuedWhenWoken = SmsCount(); });
    logging::LoggingSettings settings = ErrorSettings();
    settings.Mail = false;
    logging::LogWriter writer(settings, nullptr, std::chrono::milliseconds(100));
    writer.WriteEntry(QStringLiteral("2026-12-14 10:00:00"), 2, QStringLiteral("Router:"), QStringLiteral("Disk full"));
    EXPECT_TRUE(SpinUntil([&] { return queuedWhenWoken >= 0; }, 20000));
    EXPECT_EQ(queuedWhenWoken, 1);
}

TEST_P(LogWriterTest, MailedErrorsWaitForTheServer)
{
    logging::LoggingSettings settings = ErrorSettings();
    settings.Sms = false;
    logging::LogWriter writer(settings, nullptr, std::chrono::milliseconds(100));
    writer.WriteEntry(QStringLiteral("2026-12-14 10:00:00"), 2, QStringLiteral("Router:"), QStringLiteral("Kept for later"));
    SpinUntil([] { return false; }, 500); // a few refused attempts
    StartUpstream();
    ASSERT_TRUE(SpinUntil([&] { return Mails().size() == 1; }, 20000));
    EXPECT_EQ(Mails().at(0).value(QStringLiteral("data")).toString().count(QStringLiteral("Kept for later")), 1);
    EXPECT_EQ(SmsCount(), 0);
}

TEST_P(LogWriterTest, AnSmsAddressThatIsNoNumberSendsNothing)
{
    logging::LoggingSettings settings = ErrorSettings();
    settings.Mail = false;
    settings.SMSAddress = QStringLiteral("07700 90012");
    logging::LogWriter writer(settings, nullptr, std::chrono::milliseconds(50));
    writer.WriteEntry(QStringLiteral("2026-12-14 10:00:00"), 1, QStringLiteral("Router:"), QStringLiteral("Lost?"));
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(SmsCount(), 0);
}

TEST_P(LogWriterTest, WritesTheFileTheEventLogAndReportsForDisplay)
{
    logging::LoggingSettings settings;
    settings.Console = false;
    settings.SystemLog = false;
    settings.File = true;
    settings.Database = true;
    settings.LogFile = home().filePath(QStringLiteral("Logs/router.log"));
    logging::LogWriter writer(settings);
    QStringList shown;
    QObject::connect(&writer, &logging::LogWriter::UpdateUI, [&](QString dt, int type, QString source, QString message) {
        shown << QStringLiteral("%1|%2|%3|%4").arg(dt).arg(type).arg(source, message);
    });
    const QString line = writer.WriteEntry(QStringLiteral("2026-12-14 10:00:00"), 4, QStringLiteral("Router:"),
                                           QStringLiteral("Disk\r\nlow"));
    EXPECT_EQ(line, QStringLiteral("2026-12-14 10:00:00 (4) Router: Disklow"));
    EXPECT_EQ(shown, QStringList{QStringLiteral("2026-12-14 10:00:00|4|Router:|Disk\r\nlow")});

    QFile file(settings.LogFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("2026-12-14 10:00:00 (4) Router: Disklow\n"));
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    QSqlQuery q(direct());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT EventType, Source, Event FROM EventLog")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 4);
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("Router:"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("Disk\r\nlow"));
    EXPECT_FALSE(q.next());
}

TEST_P(LogWriterTest, AnUnreachableDatabaseLosesOnlyThatTarget)
{
    logging::LoggingSettings settings;
    settings.Console = false;
    settings.SystemLog = false;
    settings.File = true;
    settings.LogFile = home().filePath(QStringLiteral("router.log"));
    writeDatabaseSetting(QStringLiteral("ConMethod"), QStringLiteral("1"));
    writeDatabaseSetting(QStringLiteral("ODBSQLServer"), QStringLiteral("127.0.0.1:1"));
    logging::LogWriter writer(settings);
    writer.WriteEntry(QStringLiteral("2026-12-14 10:00:00"), 2, QStringLiteral("Router:"), QStringLiteral("still here"));
    QFile file(settings.LogFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("still here"));
}

TESSEL_ON_BOTH_DATABASES(LogWriterTest);

// A log file that is not the gateway's own is left as it is, with its
// content and its mode: a symbolic link put in its place is not followed,
// and a file that another user owns (who could read every entry) is refused.
TEST(LogFile, OneThatIsNotTheGatewaysOwnIsLeftAsItIs)
{
    const struct Case {
        const char* name;
        bool needsRoot;
        // Makes the log file from TARGET, a file of someone else's; its path.
        std::function<QString(const QString& target)> place;
    } cases[] = {
        {"a symbolic link", false,
         [](const QString& target) {
             const QString link = QFileInfo(target).absolutePath() + QStringLiteral("/router.log");
             EXPECT_TRUE(QFile::link(target, link));
             return link;
         }},
        {"another user's file", true,
         [](const QString& target) {
             EXPECT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
             return target;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // only root can give a file to another user
        TempHome home;
        const QString target = home.filePath(QStringLiteral("elsewhere.txt"));
        {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("someone else's\n");
        }
        const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ReadOther
                                              | QFileDevice::ReadUser | QFileDevice::WriteUser;
        ASSERT_TRUE(QFile::setPermissions(target, mode));
        logging::LogFile file(c.place(target));
        EXPECT_FALSE(file.IsOpen());
        file.Append(QStringLiteral("an entry"));
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("someone else's\n"));
        EXPECT_EQ(QFile::permissions(target), mode);
    }
}

TEST(LoggingSettings, DefaultsAndStoredValues)
{
    TempHome home;
    logging::LoggingSettings d = logging::LoggingSettings::Read();
    EXPECT_EQ(d.LogMode, 1);
    EXPECT_TRUE(d.Console);
    EXPECT_FALSE(d.File);
    EXPECT_TRUE(d.Database);
    EXPECT_TRUE(d.SystemLog);
    EXPECT_EQ(d.LogFile, home::logPath());
    const RegLib reg;
    const QString key = logging::LoggingSettings::Key();
    reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("LogMode"), RegValueType::String, QStringLiteral("7"));
    reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("LogType1"), RegValueType::String, QStringLiteral("1"));
    reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("LogType2"), RegValueType::String, QStringLiteral("0"));
    reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("LogFile"), RegValueType::String, QStringLiteral("/tmp/x.log"));
    const logging::LoggingSettings s = logging::LoggingSettings::Read();
    EXPECT_EQ(s.LogMode, 1); // any other text reads as normal
    EXPECT_TRUE(s.File);
    EXPECT_FALSE(s.Database);
    EXPECT_EQ(s.LogFile, QStringLiteral("/tmp/x.log"));
    EXPECT_FALSE(s.Mail);
    EXPECT_FALSE(s.Sms);
    EXPECT_EQ(s.SMTPPort, 25);

    const struct {
        const char* name;
        const char* value;
    } values[] = {{"LogType4", "1"}, {"LogType5", "1"}, {"Dropbay", "mail.example.org"}, {"SMTPPort", "99999"},
                  {"SMTPSendTo", "ops@example.org"}, {"SMSAddress", "+447700900123"}};
    for (const auto& v : values)
        reg.WriteRegValue(RegHive::LocalMachine, key, QString::fromLatin1(v.name), RegValueType::String,
                          QString::fromLatin1(v.value));
    const logging::LoggingSettings e = logging::LoggingSettings::Read();
    EXPECT_TRUE(e.Mail);
    EXPECT_TRUE(e.Sms);
    EXPECT_EQ(e.Dropbay, QStringLiteral("mail.example.org"));
    EXPECT_EQ(e.SMTPPort, 25); // out of range
    EXPECT_EQ(e.SMTPSendTo, QStringLiteral("ops@example.org"));
    EXPECT_EQ(e.SMSAddress, QStringLiteral("447700900123"));
}

} // namespace
} // namespace tessel::test
