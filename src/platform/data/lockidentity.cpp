#include "platform/data/lockidentity.h"

#include "platform/home/installhome.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessel {

namespace {

QString BootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll()).trimmed().toLower();
}

// The PID namespace this process runs in, as "pid:[4026531836]" names it.
QString PidNamespace()
{
    char link[64];
    const ssize_t size = ::readlink("/proc/self/ns/pid", link, sizeof link);
    if (size <= 0 || size >= qsizetype(sizeof link))
        return QString();
    static const QRegularExpression form(QStringLiteral("^pid:\\[([0-9]+)\\]$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(link, size));
    return match.hasMatch() ? match.captured(1) : QString();
}

// The machine's boot, the PID namespace and the home folder itself (a copy
// of the home, even at the same path, is another folder), in the 8 digits
// the boot alone had: a session's name keeps its room for the display.
// Empty when any of them cannot be read.
QString Where(const QString& boot, const QString& pidNamespace)
{
    struct stat home {};
    if (boot.isEmpty() || pidNamespace.isEmpty() || ::stat(QFile::encodeName(home::root()).constData(), &home) != 0)
        return QString();
    const QByteArray where = QStringLiteral("%1|%2|%3|%4")
                                 .arg(boot, pidNamespace)
                                 .arg(quint64(home.st_dev))
                                 .arg(quint64(home.st_ino))
                                 .toLatin1();
    return QString::fromLatin1(QCryptographicHash::hash(where, QCryptographicHash::Sha1).toHex().left(8));
}

bool IsId(const QString& text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{12}$"));
    return hex.match(text).hasMatch();
}

QString ReadId(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString id = QString::fromLatin1(file.read(64)).trimmed();
    return IsId(id) ? id : QString();
}

} // namespace

QString InstallationId()
{
    const QString path = home::root() + QStringLiteral("/installation.id");
    if (const QString id = ReadId(path); !id.isEmpty())
        return id;
    // Written whole under another name, then given its own: two processes
    // starting at once agree on the first one made.
    const QString made = QString::number(QRandomGenerator::system()->generate64() & 0xffffffffffffULL, 16)
                             .rightJustified(12, QLatin1Char('0'));
    const QByteArray draft = QFile::encodeName(path + QStringLiteral(".%1").arg(::getpid()));
    const int fd = ::open(draft.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return QString();
    const QByteArray line = made.toLatin1() + '\n';
    const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (written)
        (void)::link(draft.constData(), QFile::encodeName(path).constData());
    ::unlink(draft.constData());
    return ReadId(path);
}

LockIdentity LockIdentity::Own(const QString& display)
{
    static const QString boot = BootId();
    LockIdentity own;
    own.installation = InstallationId();
    // Read each time: a child forked after its parent left its namespace
    // runs in another one.
    own.where = Where(boot, PidNamespace());
    own.process = ::getpid();
    own.display = display;
    return own;
}

LockIdentity LockIdentity::Parse(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^([0-9a-f]{12})\\.([0-9a-f]{8})\\.([0-9]+) (.*)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    LockIdentity identity;
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        identity.display = text;
        return identity;
    }
    identity.installation = match.captured(1);
    identity.where = match.captured(2);
    identity.process = match.captured(3).toLongLong();
    identity.display = match.captured(4);
    return identity;
}

QByteArray LockIdentity::Text(int limit) const
{
    const QByteArray prefix = installation.isEmpty() || where.size() != 8
                                  ? QByteArray()
                                  : QStringLiteral("%1.%2.%3 ").arg(installation, where).arg(process).toLatin1();
    QString tail = display;
    if ((prefix + tail.toUtf8()).size() <= limit)
        return prefix + tail.toUtf8();
    while ((prefix + QByteArrayLiteral("...") + tail.toUtf8()).size() > limit && !tail.isEmpty())
        tail.remove(0, 1);
    return prefix + QByteArrayLiteral("...") + tail.toUtf8();
}

bool LockIdentity::SameHere(const LockIdentity& own) const
{
    return !installation.isEmpty() && installation == own.installation && !where.isEmpty() && where == own.where;
}

bool LockIdentity::SameIdElsewhere(const LockIdentity& own) const
{
    return !installation.isEmpty() && installation == own.installation && !SameHere(own);
}

bool LockIdentity::ProcessGone() const
{
    return process > 0 && ::kill(pid_t(process), 0) != 0 && errno == ESRCH;
}

} // namespace tessel
