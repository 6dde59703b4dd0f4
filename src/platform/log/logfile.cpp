/*
 * Finds the log file that the settings name and appends lines to it as owner-only text.
 * ConfiguredLogFile yields the path, a LogFile opens it through home::openForAppend, and Append
 * writes and flushes line by line. Opening and writing share one flag, so an object reports a
 * single failure and drops the lines it cannot write.
 */
#include "platform/log/logfile.h"

#include "platform/home/installhome.h"
#include "platform/settings/settingsstore.h"
#include "platform/settings/storestatus.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tessel::logging {

void ReportOnce(bool& reported, const QString& text)
{
    if (reported)
        return;
    reported = true;
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

QString FormatLine(const QString& DateTime, qint32 Level, const QString& Source, const QString& Message)
{
    // Source and Message go in by one arg call, so a %4 inside Source stays text and is not taken
    // for a placeholder.
    QString line = QStringLiteral("%1 (%2) %3 %4").arg(DateTime).arg(Level).arg(Source, Message);
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    return line;
}

QString SettingsKey()
{
    return QStringLiteral("Software\\Quillon\\TesselServer\\Logging");
}

QString ConfiguredLogFile()
{
    settings::StoredValue value;
    QString path;
    const QStringList key = SettingsKey().split(QLatin1Char('\\'));
    // A missing value and one of another kind both leave the path empty, which leads to the
    // default below.
    if (settings::SettingsStore(settings::Hive::LocalMachine).queryValue(key, QStringLiteral("LogFile"), value)
            == settings::status::Success
        && value.kind == settings::ValueKind::String)
        path = value.text.trimmed();
    // An empty text is stored as one NUL character.
    if (path.isEmpty() || path == QString(QChar(0)))
        return home::logPath();
    return path;
}

LogFile::LogFile(const QString& path) : path_(path), file_(path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Without following a symbolic link put in its place: the entries, and
    // the owner-only mode, would go to the link's target.
    QString why;
    // From here fd tells how far the opening got: a failing step notes why, closes the descriptor
    // and sets -1, so that the next steps are skipped and one report follows.
    int fd = home::openForAppend(path, why);
    // The creation mode does not touch a file that was there before; this brings an existing 0644
    // down to 0600.
    if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        fd = -1;
    }
    // Once this succeeds file_ owns the descriptor and closes it.
    if (fd >= 0 && !file_.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        why = file_.errorString();
        ::close(fd);
        fd = -1;
    }
    if (fd < 0)
        ReportOnce(reported_, QStringLiteral("The log file %1 cannot be opened: %2. Entries are not written to it.")
                                  .arg(path, why));
}

void LogFile::Append(const QString& line)
{
    if (!file_.isOpen())
        return;
    const QByteArray bytes = line.toUtf8() + '\n';
    // Flushing at each line brings a write error up here, with the line that caused it, and leaves
    // nothing in the buffer if the process dies.
    if (file_.write(bytes) != bytes.size() || !file_.flush())
        ReportOnce(reported_, QStringLiteral("Writing the log file %1 failed: %2.").arg(path_, file_.errorString()));
}

} // namespace tessel::logging
