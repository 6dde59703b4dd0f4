#pragma once

#include "portway/upstream.h"
#include "rulefixture.h"

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>

namespace tessel::test {

// The installation the end-to-end tests of the roads share: the mail gateway's
// ports, Sam on his mobile 447700900001, Bob with a POP3 mail drop (password
// "secret"), Alice at her desk, the SMS footer "Tessel", mobile-originated
// mail allowed; the gateway and an upstream SMTP server (aiosmtpd) as
// programs of their own.
class RoadTest : public RuleTest {
protected:
    static const QString kSam;

    QProcess gateway;
    UpstreamSmtp upstream;
    QTemporaryDir dir;
    quint16 smtpPort = 0;
    quint16 pop3Port = 0;
    quint16& upstreamPort = upstream.port;

    void SetUp() override;
    void TearDown() override;

    void Portway(const QString& name, const QString& value);
    static QString LogText();
    void StartGateway();
    // Free ports for the gateway's SMTP and POP3 servers, written to its settings.
    void PickGatewayPorts();
    void StopGateway();
    // The upstream server and what it accepted, one JSON object a message.
    void StartUpstream() { ASSERT_NO_FATAL_FAILURE(upstream.Start()); }
    QList<QJsonObject> UpstreamMail() const { return upstream.Messages(); }
    // The first mail of the user's drop, collected over POP3 by python3's
    // poplib; empty, with a test failure, when it cannot be collected.
    QJsonObject CollectFirstMail(const QString& user, const QString& password) const;
    // One pass of the rules host (tessel-arbiter --once), which must succeed.
    void RulesPass();
    // One pass of the gateway's relay of outbound mail to the upstream
    // server, which then holds the number of mails expected.
    void RelayPass(qsizetype expected);
    qint64 Count(const QString& table, const QString& where);
};

} // namespace tessel::test
