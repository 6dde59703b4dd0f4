#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tessel::test {

// A throwaway dovecot POP3 server on a loopback port: its own configuration,
// a passwd-file user and a maildir in a temporary folder. Runs in the
// foreground as a child process and is stopped with the object. As root its
// mail processes run as nobody; otherwise everything runs as the caller.
class DovecotServer {
public:
    static const QString kUser;
    static const QString kPassword;

    DovecotServer();
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    bool start();
    QString failure() const { return failure_; }
    QString port() const { return QString::number(port_); }

    // Puts a message (CR LF line ends, not dot-stuffed) into the mailbox.
    void addMessage(const QByteArray& message);
    // The messages now in the mailbox, in no particular order.
    QList<QByteArray> messages() const;
    // Removes the mailbox's messages that contain the text.
    void removeMessagesContaining(const QByteArray& text);

    QString log() const;

private:
    QString path(const QString& name) const { return dir_.filePath(name); }
    QStringList messageFiles() const;
    void giveToMailUser(const QString& filePath) const;
    void writeConfig();
    void stop();

    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    int nextMessage_ = 0;
    QString failure_;
};

} // namespace tessel::test
