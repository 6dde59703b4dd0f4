#pragma once

// The upstream SMTP server of the relay and mail-logging tests: upstream.py
// (aiosmtpd) on a free loopback port, and the messages it took.
#include "drawbox/serverhandler/loopclient.h"
#include "portway/portwaysettings.h"
#include "support/testenv.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tessel::test {

class UpstreamSmtp {
public:
    quint16 port = FreePort(20000);

    ~UpstreamSmtp()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QString Received() const { return dir_.filePath(QStringLiteral("received.jsonl")); }
    bool Running() const { return process_.state() == QProcess::Running; }

    // The gateway's settings for relaying outbound mail to this server.
    PortwaySettings RelaySettings() const
    {
        PortwaySettings settings;
        settings.OutboundService = true;
        settings.SMTPSrv = QStringLiteral("127.0.0.1");
        settings.SMTPClntPort = port;
        settings.PollingOut = 15;
        settings.LogMode = 2;
        return settings;
    }

    // Use with ASSERT_NO_FATAL_FAILURE.
    void Start()
    {
        process_.start(pythonProgram(),
                       {sourceDir() + QStringLiteral("/tests/portway/upstream.py"), QString::number(port), Received()});
        ASSERT_TRUE(process_.waitForStarted());
        ASSERT_TRUE(SpinUntil([&] { return process_.readAllStandardOutput().contains("ready")
                                            || process_.state() == QProcess::NotRunning; }, 60000));
        ASSERT_EQ(process_.state(), QProcess::Running) << process_.readAllStandardError().toStdString();
    }

    // Each message taken: "from", "to" (the accepted recipients), "data".
    QList<QJsonObject> Messages() const
    {
        QList<QJsonObject> out;
        QFile file(Received());
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object();
        }
        return out;
    }

private:
    QProcess process_;
    QTemporaryDir dir_;
};

} // namespace tessel::test
