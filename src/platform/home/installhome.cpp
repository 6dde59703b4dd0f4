/*
 * Derives an installation's paths from one root and checks that its folders and files are private
 * to the user. The path functions go through root() at each call, so a changed TESSEL_HOME shows
 * in the next path. prepareFolders creates or examines the folders through CheckFolder, while
 * unsafeFile and openForAppend deal with single files; ownership and mode rules for folders and
 * settings files meet in CheckOwner. Problems come back as texts for the caller to report.
 */
#include "platform/home/installhome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessel::home {

QString root()
{
    // Asked at every settings read: the cleaned path is kept while the
    // variable holds the same text.
    thread_local QByteArray lastRaw;
    // Each thread keeps its own pair, so no lock is needed.
    thread_local QString lastRoot;
    const QByteArray raw = qgetenv("TESSEL_HOME");
    // qgetenv gives an empty array for an unset variable as well as for an empty one; both mean
    // the default.
    if (raw.isEmpty())
        return QDir::homePath() + QStringLiteral("/.local/share/tesselserver");
    if (raw != lastRaw) {
        // /srv//tessel/ becomes /srv/tessel, so the suffixes added by the path functions join
        // without a double slash. A relative value stays relative to the working directory.
        lastRoot = QDir::cleanPath(QString::fromLocal8Bit(raw));
        lastRaw = raw;
    }
    return lastRoot;
}

QString registryDir() { return root() + QStringLiteral("/registry"); }
QString databasePath() { return root() + QStringLiteral("/TesselServer.db"); }
QString logPath() { return root() + QStringLiteral("/TesselServer.log"); }
QString queueDir() { return root() + QStringLiteral("/queue"); }
QString runDir() { return root() + QStringLiteral("/run"); }

// The mask belongs to the whole process, all its threads included: a file asked for with 0644
// comes out as 0600.
void restrictNewFiles()
{
    ::umask(077);
}

namespace {

QString SystemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// The problem with who owns or may write the folder or file at PATH, or an
// empty text.
QString CheckOwner(const QString& kind, const QString& path, const struct stat& info)
{
    if (info.st_uid != ::geteuid())
        return QStringLiteral("The %1 %2 belongs to another user (uid %3).").arg(kind, path).arg(info.st_uid);
    // Reading by others is accepted: 0755 passes, while 0775 is reported for its group bit 0020.
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("The %1 %2 may be written by other users (mode %3); allow only its owner to write "
                              "(chmod go-w).")
            .arg(kind, path)
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return QString();
}

// The problem with one folder of the home, or an empty text.
QString CheckFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat describes a link itself, not its target; with stat the symbolic link test below could
    // not find one.
    if (::lstat(native.constData(), &info) != 0) {
        if (errno != ENOENT)
            return QStringLiteral("The folder %1 cannot be examined: %2.").arg(path, SystemError(errno));
        // The last folder is made by mkdir, not mkpath, so that it has 0700 from the start. EEXIST
        // is accepted because another process may have made it meanwhile; the second lstat then
        // examines whatever stands there.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST))
            return QStringLiteral("The folder %1 cannot be created: %2.").arg(path, SystemError(errno));
        if (::lstat(native.constData(), &info) != 0)
            return QStringLiteral("The folder %1 cannot be examined: %2.").arg(path, SystemError(errno));
    }
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("The folder %1 is a symbolic link; the installation's folders must be real folders.")
            .arg(path);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder.").arg(path);
    return CheckOwner(QStringLiteral("folder"), path, info);
}

} // namespace

QStringList prepareFolders()
{
    QStringList problems;
    // The root comes first, since the others lie inside it. The loop goes on after a problem, so
    // that one start reports them all.
    for (const QString& folder : {root(), registryDir(), queueDir(), runDir()}) {
        const QString problem = CheckFolder(folder);
        if (!problem.isEmpty())
            problems << problem;
    }
    // Sockets and pid files: no one else may even look.
    if (problems.isEmpty())
        ::chmod(QFile::encodeName(runDir()).constData(), 0700);
    return problems;
}

QString unsafeFile(const QString& path)
{
    struct stat info {};
    // Unlike the folder check this follows a symbolic link: the owner and mode of the target
    // count.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT ? QString()
                               : QStringLiteral("The file %1 cannot be examined: %2.").arg(path, SystemError(errno));
    return CheckOwner(QStringLiteral("file"), path, info);
}

int openForAppend(const QString& path, QString& error)
{
    int fd;
    do {
        // O_NOFOLLOW makes the open fail when the last part of the path is a link, and O_CLOEXEC
        // keeps the descriptor out of programs started later. The mode 0600 counts only when the
        // file is created.
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = SystemError(errno);
        return fd;
    }
    // Another user's file would keep that user reading what is written.
    struct stat info {};
    // Asking the descriptor, not the path, examines the very file that was opened, even if the
    // name is given to another one meanwhile.
    if (::fstat(fd, &info) != 0)
        error = SystemError(errno);
    else if (info.st_uid != ::geteuid())
        error = QStringLiteral("it belongs to another user (uid %1)").arg(info.st_uid);
    else
        return fd;
    ::close(fd);
    return -1;
}

} // namespace tessel::home
