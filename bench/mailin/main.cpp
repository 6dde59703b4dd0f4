// bench-mailin: 500 carrier replies in a throwaway dovecot's mailbox. First a
// bare client that sends every RETR at once reads them all, twice, which is
// what the server itself allows; then the inbound half of the transport
// service collects them into the queue (one poll, deleting them). The run
// checks that the queue holds each reply exactly once and the mailbox is
// empty. The headline, last, is the collection rate as a share of the bare
// client's.
#include "../support/benchrun.h"
#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/data/datahandler.h"
#include "fetchel/dovecotserver.h"
#include "linkwell/inbound/inboundservice.h"
#include "platform/cli/programhelp.h"
#include "platform/rpc/eventwait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace tessel;
using bench::Print;
using bench::Fail;
using namespace std::chrono_literals;

namespace {

constexpr int kMails = 500;
constexpr int kPatienceMs = 10 * 60 * 1000;



QByteArray reply(int i)
{
    const QByteArray n = QByteArray::number(i);
    return "Date: Sun, 5 Aug 2007 14:05:09 +1200\r\n"
           "From: <64210" + n.rightJustified(5, '0') + "@carrier.test>\r\n"
           "To: 77@gw.test\r\nSubject: SMS reply\r\nMessage-ID: <r" + n + "@carrier.test>\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\nreply number " + n + "\r\n";
}

// The rate at which dovecot serves every mail to a client that pipelines all
// its RETR commands and does nothing with the text; 0 on a failure.
double bareRate(const QString& port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port.toUShort());
    if (!socket.waitForConnected(5000))
        return 0;
    QByteArray in;
    auto readUntil = [&](const QByteArray& end, int count) {
        int seen = 0;
        qsizetype from = 0;
        while (seen < count) {
            const qsizetype at = in.indexOf(end, from);
            if (at >= 0) {
                ++seen;
                from = at + end.size();
                continue;
            }
            if (!socket.waitForReadyRead(30000))
                return false;
            in += socket.readAll();
        }
        in.remove(0, from);
        return true;
    };
    QElapsedTimer t;
    t.start();
    if (!readUntil("\r\n", 1))
        return 0;
    socket.write("USER " + test::DovecotServer::kUser.toUtf8() + "\r\nPASS " +
                 test::DovecotServer::kPassword.toUtf8() + "\r\n");
    if (!readUntil("\r\n", 2))
        return 0;
    QByteArray retrs;
    for (int i = 1; i <= kMails; ++i)
        retrs += "RETR " + QByteArray::number(i) + "\r\n";
    socket.write(retrs);
    if (!readUntil("\r\n.\r\n", kMails))
        return 0;
    socket.write("QUIT\r\n");
    readUntil("\r\n", 1);
    return kMails / (t.elapsed() / 1000.0);
}

bool configure(DataHandler& dh, const QString& port)
{
    auto set = [&](const char* name, const QString& value) {
        return dh.WriteConfItem(QStringLiteral("Linkwell"), QStringLiteral("VF1_") + QLatin1String(name), value);
    };
    return set("POP3Srv", QStringLiteral("127.0.0.1")) && set("PortIn", port) && set("LeaveMsg", QStringLiteral("0")) &&
           set("POP3UserName", test::DovecotServer::kUser) && dh.ReencryptDatabaseSecrets() &&
           set("POP3Password",
               modCryptoFunctions::EncryptString(test::DovecotServer::kPassword, cryptosettings::StorageKey())) &&
           set("PollingIn", QStringLiteral("30")) && set("DomainName", QStringLiteral("carrier.test")) &&
           set("Configured", QStringLiteral("1"));
}

qint64 scalar(const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("bench")));
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

} // namespace

int main(int argc, char** argv)
{
    const int answered = tessel::cli::AnswerHelpOrVersion(
        argc, argv,
        {"bench-mailin", "",
         "Collects 500 carrier replies from a throwaway dovecot, first with a bare client, then through the transport\n"
         "service's inbound half, in a throwaway installation, and prints both rates."});
    if (answered >= 0)
        return answered;
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (const QString why = bench::MakeSQLiteInstallation(home); !why.isEmpty())
        return Fail(why);

    test::DovecotServer server;
    if (!server.start())
        return Fail(server.failure());
    for (int i = 0; i < kMails; ++i)
        server.addMessage(reply(i));

    // The first pass also moves the new mails into the server's "cur" folder.
    bareRate(server.port());
    const double bare = bareRate(server.port());
    if (bare <= 0)
        return Fail(QStringLiteral("the bare client could not read the mailbox"));
    Print("dovecot_bare_client_mails_per_second", bare);

    DataHandler dh;
    if (!configure(dh, server.port()))
        return Fail(QStringLiteral("the carrier's settings could not be written"));
    linkwell::InboundService service;
    service.SetConnectorMask(16);
    service.SetLoggingMode(QStringLiteral("2"));
    service.setTimeUnits(50ms, 60000ms); // the first poll 1.5 s after the start
    // The poll is timed from its first command to the closed connection.
    QElapsedTimer t;
    qint64 pollStarted = -1;
    qint64 pollEnded = -1;
    QObject::connect(&service, &linkwell::InboundService::EventLog, [&](QString, int, QString, QString text) {
        if (pollStarted < 0 && text == QLatin1String("Checking for new messages"))
            pollStarted = t.nsecsElapsed();
        else if (pollStarted >= 0 && pollEnded < 0 && text.endsWith(QLatin1String("closed sucessfully")))
            pollEnded = t.nsecsElapsed();
    });
    t.start();
    if (!service.GetConfig() || !service.StartService())
        return Fail(QStringLiteral("the inbound half did not start"));
    if (!rpc::waitUntil([&] { return pollEnded >= 0; }, 5, QDeadlineTimer(kPatienceMs)))
        return Fail(QStringLiteral("the poll did not end"));
    service.StopService();
    const double inbound = kMails / ((pollEnded - pollStarted) / 1e9);
    if (!server.messages().isEmpty())
        return Fail(QStringLiteral("%1 mails were left on the server").arg(server.messages().size()));

    const qint64 rows = scalar(QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE Connector = 16"));
    const qint64 distinct = scalar(QStringLiteral("SELECT COUNT(DISTINCT Body) FROM SMSQueue"));
    if (rows != kMails || distinct != kMails)
        return Fail(QStringLiteral("the queue holds %1 replies (%2 different); expected %3").arg(rows).arg(distinct).arg(kMails));
    Print("inbound_mails_per_second", inbound);
    Print("inbound_share_of_bare_client", inbound / bare);
    return 0;
}
