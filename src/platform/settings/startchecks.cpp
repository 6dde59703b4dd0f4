/*
 * Gathers the reasons not to start and writes them out: installationProblems returns the list,
 * empty when nothing was found, and refuseToStart reports such a list and returns, leaving the
 * exit to its caller.
 */
#include "platform/settings/startchecks.h"

#include "platform/home/installhome.h"
#include "platform/settings/settingsstore.h"

#include <QDateTime>
#include <cstdio>
#include <unistd.h>

namespace tessel::settings {

QStringList installationProblems()
{
    home::restrictNewFiles();
    const QStringList unsafe = home::prepareFolders();
    // Hives in an unsafe folder are not read at all.
    if (!unsafe.isEmpty())
        return unsafe;
    return unreadableHives();
}

void refuseToStart(const QString& source, const QStringList& problems, const QString& conclusion)
{
    QString error;
    int fd = home::openForAppend(home::logPath(), error);
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (QString line : problems + QStringList{conclusion}) {
        // A line break inside a problem would start a log line without time or source.
        line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QByteArray text = QStringLiteral("%1 [1] %2: %3\n").arg(now, source, line).toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        // After a failed or short write fd stays -1: later lines reach only standard error, and
        // the closing message gives this error.
        if (fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) != text.size()) {
            ::close(fd);
            fd = -1;
            error = QStringLiteral("a write failed");
        }
    }
    if (fd >= 0)
        ::close(fd);
    else
        std::fprintf(stderr, "The log file %s cannot be written: %s\n", qPrintable(home::logPath()), qPrintable(error));
    std::fflush(stderr);
}

} // namespace tessel::settings
