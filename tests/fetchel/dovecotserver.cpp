/*
 * Builds a temporary folder with a password file and an empty maildir, writes a dovecot
 * configuration for it and runs dovecot on that as a child process. The constructor lays out the
 * folders, so messages can be added before or after the start. Starting picks a port, writes the
 * configuration, launches the process and then watches the log and the port until the server
 * greets or fails. Messages are added, listed and removed purely as files in the maildir, without
 * talking to the server.
 */
#include "dovecotserver.h"

#include "loopclient.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace tessel::test {

namespace {

const QString kDovecot = QStringLiteral("/usr/sbin/dovecot");

// A start on a loaded machine, with many servers starting at once, can take
// long; every wait ends as soon as the server is up or has failed.
constexpr int kStartPatienceMs = 120000;
// An upper bound on the ports tried; the attempts share the one deadline above instead of getting
// 120 s each.
constexpr int kStartAttempts = 10;

// Each connection costs the server a new login process, whose start is slow
// under load: once connected, the greeting is waited for as long as allowed.
bool greets(quint16 port, const QDeadlineTimer& deadline)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // This wait can be short because start() probes again until its own deadline.
    if (!socket.waitForConnected(2000))
        return false;
    QByteArray greeting;
    // Ends at a line end, a closed connection or a wait that ran out. The wait is kept at 1 ms or
    // more, as Qt takes -1 to mean no limit.
    while (!greeting.contains('\n') && socket.state() == QAbstractSocket::ConnectedState &&
           socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
        greeting += socket.readAll();
    // Takes what is still buffered when the loop ends, such as a greeting that came just before
    // the peer closed.
    greeting += socket.readAll();
    socket.abort();
    return greeting.startsWith("+OK");
}

bool portTaken(const QString& text)
{
    return text.contains(QStringLiteral("Address already in use"));
}

bool isRoot()
{
    return ::geteuid() == 0;
}

} // namespace

const QString DovecotServer::kUser = QStringLiteral("alice");
// The space makes a log-on succeed only if the client sends the whole rest of its PASS line as the
// password. Neither value may hold a colon, which separates the fields of the passwd file.
const QString DovecotServer::kPassword = QStringLiteral("s3cret word");

DovecotServer::DovecotServer()
{
    QDir root(dir_.path());
    // mkpath() also creates missing parents, so maildir itself needs no entry.
    for (const char* sub : {"run", "state", "home", "maildir/cur", "maildir/new", "maildir/tmp"})
        root.mkpath(QString::fromLatin1(sub));
    QFile passwd(path(QStringLiteral("passwd")));
    if (passwd.open(QIODevice::WriteOnly))
        passwd.write((kUser + QStringLiteral(":{PLAIN}") + kPassword + QStringLiteral("\n")).toUtf8());
    passwd.close();
    // dovecot's unprivileged processes must reach the folder and read users.
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                      QFileDevice::ExeOther;
    // QTemporaryDir makes its folder for the owner alone; this opens it to 0755, so others can
    // enter and read but not write.
    QFile::setPermissions(dir_.path(), open);
    QFile::setPermissions(path(QStringLiteral("passwd")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // The change of owner does not descend into folders, so each level is named. The run and state
    // folders keep their creator as owner.
    for (const char* sub : {"home", "maildir", "maildir/cur", "maildir/new", "maildir/tmp"})
        giveToMailUser(path(QString::fromLatin1(sub)));
}

DovecotServer::~DovecotServer()
{
    stop();
}

// Only root can give files away. For other callers the mail processes run under the caller's own
// id, so the owner is already right. The user here must match the uid that writeConfig() sets for
// root.
void DovecotServer::giveToMailUser(const QString& filePath) const
{
    if (!isRoot())
        return;
    if (const passwd* nobody = ::getpwnam("nobody")) {
        if (::chown(QFile::encodeName(filePath).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
            qWarning("chown %s failed", qPrintable(filePath));
    }
}

// Called for each attempt, since the port is part of the text. Without root dovecot cannot switch
// users, so its login and internal users are then set to the caller as well.
void DovecotServer::writeConfig()
{
    QString users;
    QString mailUser;
    if (isRoot()) {
        mailUser = QStringLiteral("uid=nobody gid=nogroup");
    } else {
        const passwd* me = ::getpwuid(::geteuid());
        const group* myGroup = ::getgrgid(::getegid());
        // An id without an entry in the account database, as can happen in a container, is written
        // as a number.
        const QString name = me ? QString::fromLocal8Bit(me->pw_name) : QString::number(::geteuid());
        const QString groupName = myGroup ? QString::fromLocal8Bit(myGroup->gr_name) : QString::number(::getegid());
        users = QStringLiteral("default_login_user = %1\ndefault_internal_user = %1\ndefault_internal_group = %2\n")
                    .arg(name, groupName);
        mailUser = QStringLiteral("uid=%1 gid=%2").arg(::geteuid()).arg(::getegid());
    }
    // The first arg() call fills %1 to %5, the second the number %6, the third %7 to %9; %u is
    // left for dovecot. %5 is empty or ends with a line break, so the anvil section can follow it
    // directly. The empty chroot lines turn off chroot, which needs root.
    const QString config = QStringLiteral(R"(base_dir = %1
state_dir = %2
log_path = %3
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
mail_location = maildir:%4
%5service anvil {
  chroot =
}
service pop3-login {
  chroot =
  inet_listener pop3 {
    address = 127.0.0.1
    port = %6
  }
}
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u %7
}
userdb {
  driver = static
  args = %8 home=%9
}
)")
                               .arg(path(QStringLiteral("run")), path(QStringLiteral("state")),
                                    path(QStringLiteral("dovecot.log")), path(QStringLiteral("maildir")), users)
                               .arg(port_)
                               .arg(path(QStringLiteral("passwd")), mailUser, path(QStringLiteral("home")));
    QFile file(path(QStringLiteral("dovecot.conf")));
    if (file.open(QIODevice::WriteOnly))
        file.write(config.toUtf8());
}

// Succeeds only when our own process has logged its start, has greeted and is still running
// without a fatal log line. After a failure, failure_ describes the last attempt.
bool DovecotServer::start()
{
    const QDeadlineTimer deadline(kStartPatienceMs);
    for (int attempt = 0; attempt < kStartAttempts && !deadline.hasExpired(); ++attempt) {
        // The port is free now, but another test may take it before our
        // server binds it: that shows as a taken address, and a new one is
        // tried.
        port_ = FreePort();
        writeConfig();
        process_.setProgram(kDovecot);
        // -F keeps dovecot from detaching; otherwise process_ would end at once and stop() would
        // have nothing to signal.
        process_.setArguments({QStringLiteral("-F"), QStringLiteral("-c"), path(QStringLiteral("dovecot.conf"))});
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start();
        if (!process_.waitForStarted(int(qMax<qint64>(1, deadline.remainingTime())))) {
            failure_ = QStringLiteral("dovecot did not start: ") + process_.errorString();
            return false;
        }
        // Our master logs its start only once it holds the port; a greeting
        // alone might come from another test's server that took it first.
        const auto started = [this] { return log().contains(QStringLiteral("starting up")); };
        const auto failed = [this] {
            return process_.state() != QProcess::Running || log().contains(QStringLiteral("Fatal:"));
        };
        bool ready = false;
        while (!ready && !deadline.hasExpired() && !failed()) {
            // The log is checked first, so no probe is sent before our master is up.
            ready = started() && greets(port_, deadline);
            if (!ready)
                process_.waitForFinished(50); // notices an early exit and reads its output
        }
        // The server may have failed since the greeting, so its state is checked once more.
        ready = ready && !failed();
        if (ready)
            return true;
        // Reading empties the buffer, so the text is kept for both the failure report and the port
        // check below.
        const QString output = QString::fromLocal8Bit(process_.readAll());
        failure_ = QStringLiteral("dovecot did not listen within %1 ms (attempt %2): ")
                       .arg(kStartPatienceMs)
                       .arg(attempt + 1) +
                   output + log();
        stop();
        if (!portTaken(output) && !portTaken(log()))
            break; // only a taken port is worth another try
        // An old "starting up" or "Fatal:" line would otherwise be taken for the next attempt's.
        QFile::remove(path(QStringLiteral("dovecot.log")));
    }
    port_ = 0;
    return false;
}

void DovecotServer::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // Asks first, so that dovecot can end its own child processes; kill() reaches just the master.
    process_.terminate();
    if (!process_.waitForFinished(20000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

void DovecotServer::addMessage(const QByteArray& message)
{
    // The first name starts 1700000000.M0P, the second 1700000001.M1P, so names stay unique and
    // sort in the order of adding.
    const QString name = QStringLiteral("%1.M%2P%3.test").arg(1700000000 + nextMessage_).arg(nextMessage_).arg(::getpid());
    ++nextMessage_;
    // Written in tmp/ and moved to new/, as maildir delivery does.
    const QString tmp = path(QStringLiteral("maildir/tmp/") + name);
    QFile file(tmp);
    if (!file.open(QIODevice::WriteOnly) || file.write(message) != message.size()) {
        qWarning("writing %s failed", qPrintable(tmp));
        return;
    }
    file.close();
    // The owner is set before the move, so a running server never finds a file in new/ that it may
    // not read.
    giveToMailUser(tmp);
    QFile::rename(tmp, path(QStringLiteral("maildir/new/") + name));
}

QStringList DovecotServer::messageFiles() const
{
    QStringList files;
    // Both folders count, as a maildir message moves from new/ to cur/ once a session has seen it.
    for (const char* sub : {"maildir/new", "maildir/cur"}) {
        const QDir folder(path(QString::fromLatin1(sub)));
        for (const QString& name : folder.entryList(QDir::Files))
            files << folder.filePath(name);
    }
    return files;
}

QList<QByteArray> DovecotServer::messages() const
{
    QList<QByteArray> list;
    for (const QString& name : messageFiles()) {
        QFile file(name);
        // A file moved or deleted since the listing is left out.
        if (file.open(QIODevice::ReadOnly))
            list << file.readAll();
    }
    return list;
}

void DovecotServer::removeMessagesContaining(const QByteArray& text)
{
    for (const QString& name : messageFiles()) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) {
            file.close();
            file.remove();
        }
    }
}

// Empty while there is no log file yet, which lets start() poll it from the first moment.
QString DovecotServer::log() const
{
    QFile file(path(QStringLiteral("dovecot.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace tessel::test
