// The SMTP client against real servers on loopback: aiosmtpd, which records
// what arrived after unstuffing, and postfix's smtp-sink, which dumps the wire.
#include "sendrel/sendrel.h"

#include "platform/net/logcapture.h"
#include "common/text/qstringprint.h"
#include "smtppeers.h"
#include "support/testenv.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace tessel {
namespace {

using test::AiosmtpdPeer;
using test::LogCapture;
using test::SmtpSinkPeer;

const QString kHost = QStringLiteral("127.0.0.1");
const QString kDate = QStringLiteral("Sun, 5 Aug 2007 14:05:09 +1200");

// A value that is no array gives an empty list, so a missing key shows up as a failed comparison.
QStringList jsonStrings(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& v : value.toArray())
        list << v.toString();
    return list;
}

// The two fields are independent: ok can be true while failures still names the recipients that
// were refused.
struct Outcome {
    bool ok;
    QString failures;
};

// Fixes everything but the recipients and the body, so the tests can compare headers and envelope
// with known values. The recipients are one string separated by semicolons, and SendMessage writes
// the failed ones in the same form.
Outcome send(Sendrel& client, const QString& to, const QString& body = QStringLiteral("Hello"))
{
    QString failures;
    const bool ok = client.SendMessage(kDate, QString(), QStringLiteral("77@gw.test"), to, QStringLiteral("Subject text"),
                                       body, QStringLiteral("Ann"), &failures);
    return {ok, failures};
}

// The order of the members matters: log is built from client, so it has to be declared after it,
// and it is destroyed before it.
class SendrelPeers : public ::testing::Test {
protected:
    test::TempHome home;
    Sendrel client;
    LogCapture log{client};

    void SetUp() override { client.SetLoggingMode(2); }
};

TEST_F(SendrelPeers, DeliversOneMessageToSeveralRecipients)
{
    AiosmtpdPeer peer;
    ASSERT_TRUE(peer.running()) << peer.failure().toStdString();
    ASSERT_TRUE(client.Connect(kHost, peer.port())) << log.dump().toStdString();

    // Three recipients in one string must become one message with three envelope recipients, which
    // is why a single record is expected below.
    const Outcome out = send(client, QStringLiteral("1@c.test;2@c.test;3@c.test"));
    EXPECT_TRUE(out.ok) << log.dump().toStdString();
    EXPECT_EQ(out.failures, QString());
    EXPECT_TRUE(client.Disconnect());

    const QList<QJsonObject> records = peer.records();
    ASSERT_EQ(records.size(), 1);
    // The client greets with the host it was told to connect to.
    EXPECT_EQ(records[0][QStringLiteral("helo")].toString(), kHost);
    EXPECT_EQ(records[0][QStringLiteral("mail_from")].toString(), QStringLiteral("77@gw.test"));
    EXPECT_EQ(jsonStrings(records[0][QStringLiteral("rcpt_tos")]),
              (QStringList{QStringLiteral("1@c.test"), QStringLiteral("2@c.test"), QStringLiteral("3@c.test")}));
    const QString data = records[0][QStringLiteral("data")].toString();
    // Matching from the start of the data pins the order of the headers as well: Date comes first,
    // with the given text unchanged, then From with the display name in quotes.
    EXPECT_TRUE(data.startsWith(QStringLiteral("Date: ") + kDate + QStringLiteral("\r\nFrom: \"Ann\" <77@gw.test>\r\n")))
        << data.toStdString();
    EXPECT_TRUE(data.contains(QStringLiteral("\r\nSubject: Subject text\r\n")));
    EXPECT_TRUE(log.has(7, QStringLiteral("Message to '1@c.test;2@c.test;3@c.test' was received OK")));
}

TEST_F(SendrelPeers, BodyLinesStartingWithADotArriveIntact)
{
    AiosmtpdPeer peer;
    ASSERT_TRUE(peer.running()) << peer.failure().toStdString();
    ASSERT_TRUE(client.Connect(kHost, peer.port()));
    // Mixes LF, CR LF and a bare CR; each must arrive as CR LF, and the unfinished last line gains
    // one too. The line holding a single dot would end the message early if it were sent without
    // stuffing.
    const QString body = QStringLiteral(".first\n..second\r\n.\r\nlast line\rend");
    EXPECT_TRUE(send(client, QStringLiteral("1@c.test"), body).ok) << log.dump().toStdString();
    client.Disconnect();

    const QList<QJsonObject> records = peer.records();
    ASSERT_EQ(records.size(), 1);
    const QString data = records[0][QStringLiteral("data")].toString();
    // The first empty line ends the headers; adding 4 steps over its CR LF CR LF.
    const QString sentBody = data.mid(data.indexOf(QStringLiteral("\r\n\r\n")) + 4);
    EXPECT_EQ(sentBody, QStringLiteral(".first\r\n..second\r\n.\r\nlast line\r\nend\r\n"));
}

TEST_F(SendrelPeers, RefusedRecipientsAreReported)
{
    AiosmtpdPeer peer({QStringLiteral("--refuse-rcpt"), QStringLiteral("refuse")});
    ASSERT_TRUE(peer.running()) << peer.failure().toStdString();
    ASSERT_TRUE(client.Connect(kHost, peer.port()));

    // A partial refusal still counts as success, and failures names just the refused address.
    const Outcome some = send(client, QStringLiteral("1@c.test;refuse-2@c.test;3@c.test"));
    EXPECT_TRUE(some.ok);
    EXPECT_EQ(some.failures, QStringLiteral("refuse-2@c.test"));
    EXPECT_TRUE(log.has(5, QStringLiteral("Message received OK except for recipient(s) 'refuse-2@c.test'")));

    // With every recipient refused the send fails and delivers nothing, so the peer still holds
    // one record, from the send before.
    const Outcome all = send(client, QStringLiteral("refuse-1@c.test;refuse-2@c.test"));
    EXPECT_FALSE(all.ok);
    EXPECT_EQ(all.failures, QStringLiteral("refuse-1@c.test;refuse-2@c.test"));
    EXPECT_TRUE(log.has(4, QStringLiteral("Unable to send message to 'refuse-1@c.test;refuse-2@c.test'")));
    client.Disconnect();

    const QList<QJsonObject> records = peer.records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(jsonStrings(records[0][QStringLiteral("rcpt_tos")]),
              (QStringList{QStringLiteral("1@c.test"), QStringLiteral("3@c.test")}));
}

TEST_F(SendrelPeers, RefusedMessageFailsEveryRecipient)
{
    AiosmtpdPeer peer({QStringLiteral("--refuse-data"), QStringLiteral("--refuse-rcpt"), QStringLiteral("refuse")});
    ASSERT_TRUE(peer.running()) << peer.failure().toStdString();
    ASSERT_TRUE(client.Connect(kHost, peer.port()));
    const Outcome out = send(client, QStringLiteral("1@c.test;refuse-2@c.test;3@c.test"));
    EXPECT_FALSE(out.ok);
    // The order shows when each recipient failed: number 2 is listed first because it was refused
    // at RCPT, while 1 and 3 were accepted and failed later with the data.
    EXPECT_EQ(out.failures, QStringLiteral("refuse-2@c.test;1@c.test;3@c.test"));
    client.Disconnect();
}

TEST_F(SendrelPeers, MultiLineRepliesAreReadWhole)
{
    AiosmtpdPeer peer({QStringLiteral("--multiline")});
    ASSERT_TRUE(peer.running()) << peer.failure().toStdString();
    ASSERT_TRUE(client.Connect(kHost, peer.port()));
    // The second round uses the same connection. Reply lines left unread in the first would be
    // taken as answers to later commands, so one send alone could miss the mistake.
    for (int i = 0; i < 2; ++i) {
        const Outcome out = send(client, QStringLiteral("1@c.test;2@c.test;3@c.test"));
        EXPECT_TRUE(out.ok) << i << log.dump().toStdString();
        EXPECT_EQ(out.failures, QString());
    }
    EXPECT_TRUE(client.Disconnect());
    const QList<QJsonObject> records = peer.records();
    ASSERT_EQ(records.size(), 2);
    for (const QJsonObject& r : records)
        EXPECT_EQ(jsonStrings(r[QStringLiteral("rcpt_tos")]).size(), 3);
}

TEST_F(SendrelPeers, SmtpSinkSeesEveryRecipientAndTheBodyIntact)
{
    SmtpSinkPeer sink;
    ASSERT_TRUE(sink.running()) << sink.failure().toStdString();
    ASSERT_TRUE(client.Connect(kHost, sink.port())) << log.dump().toStdString();
    // The last body line is a lone dot without a line end, the case closest to the terminator
    // itself.
    EXPECT_TRUE(send(client, QStringLiteral("1@c.test;2@c.test"), QStringLiteral("a\n.b\n.")).ok)
        << log.dump().toStdString();
    EXPECT_TRUE(client.Disconnect());

    QString dump;
    // The dump is polled because it may be complete only some time after the client has
    // disconnected. The lambda stores the text in the outer variable, so the checks below read the
    // same dump that satisfied the wait.
    ASSERT_TRUE(test::waitUntil([&] {
        dump = sink.dump();
        return dump.contains(QStringLiteral("\n\na\n.b\n.\n"));
    })) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("X-Helo-Args: 127.0.0.1\n")));
    EXPECT_TRUE(dump.contains(QStringLiteral("X-Mail-Args: <77@gw.test>\n")));
    // Both lines in one string also prove that the recipients were sent in the given order with
    // nothing between them.
    EXPECT_TRUE(dump.contains(QStringLiteral("X-Rcpt-Args: <1@c.test>\nX-Rcpt-Args: <2@c.test>\n")));
}

TEST_F(SendrelPeers, SmtpSinkRefusingDataFailsEveryRecipient)
{
    // The option -f makes the sink reject the named command, so both recipients are accepted
    // before the message fails.
    SmtpSinkPeer sink({QStringLiteral("-f"), QStringLiteral("DATA")});
    ASSERT_TRUE(sink.running()) << sink.failure().toStdString();
    ASSERT_TRUE(client.Connect(kHost, sink.port()));
    const Outcome out = send(client, QStringLiteral("1@c.test;2@c.test"));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.failures, QStringLiteral("1@c.test;2@c.test"));
    EXPECT_TRUE(log.has(4, QStringLiteral("Unable to send message to '1@c.test;2@c.test'")));
    client.Disconnect();
}

TEST_F(SendrelPeers, ServerHangingUpMidSendFailsEveryRecipient)
{
    // smtp-sink drops the connection without a word after the first RCPT.
    SmtpSinkPeer sink({QStringLiteral("-q"), QStringLiteral("RCPT")});
    ASSERT_TRUE(sink.running()) << sink.failure().toStdString();
    ASSERT_TRUE(client.Connect(kHost, sink.port()));
    const Outcome out = send(client, QStringLiteral("1@c.test;2@c.test;3@c.test"));
    EXPECT_FALSE(out.ok);
    // Recipients the server never answered count as failed too, and the list keeps the order in
    // which they were given.
    EXPECT_EQ(out.failures, QStringLiteral("1@c.test;2@c.test;3@c.test"));
}

} // namespace
} // namespace tessel
