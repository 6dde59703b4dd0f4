#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The real SMTP servers the client is tested against, each a child process on
// a loopback port, stopped when the object goes.
namespace tessel::test {

// aiosmtpd with the recording handler of smtppeer.py.
class AiosmtpdPeer {
public:
    explicit AiosmtpdPeer(const QStringList& options = {});
    ~AiosmtpdPeer();
    AiosmtpdPeer(const AiosmtpdPeer&) = delete;
    AiosmtpdPeer& operator=(const AiosmtpdPeer&) = delete;

    bool running() const { return port_ != 0; }
    QString failure() const { return failure_; }
    QString port() const { return QString::number(port_); }

    // One object per transaction that reached the end of its data.
    QList<QJsonObject> records() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    QString failure_;
};

// postfix's smtp-sink, dumping every transaction to one file.
class SmtpSinkPeer {
public:
    explicit SmtpSinkPeer(const QStringList& options = {});
    ~SmtpSinkPeer();
    SmtpSinkPeer(const SmtpSinkPeer&) = delete;
    SmtpSinkPeer& operator=(const SmtpSinkPeer&) = delete;

    bool running() const { return port_ != 0; }
    QString failure() const { return failure_; }
    QString port() const { return QString::number(port_); }

    // The dump file as written so far: headers of its own, then the message
    // with LF line ends and the dots unstuffed.
    QString dump() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    QString failure_;
};

// Runs the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 5000);

} // namespace tessel::test
