/*
 * Turns log entries into single UTF-8 lines and sends them to standard error and, when it could be
 * opened, to an append-only file. The file is opened once, at construction; a failure there is
 * reported and leaves the object usable. The undated Write adds the local time and goes through
 * the dated one, where the log mode filters.
 */
#include "portway/eventlogfile.h"

#include "platform/log/loggingmode.h"
#include "platform/home/installhome.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace tessel {

EventLogFile::EventLogFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Owner-only, and never through a symbolic link planted in its place.
    QString error;
    const int fd = home::openForAppend(path, error);
    if (fd < 0 || !file_.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text,
                              QFileDevice::AutoCloseHandle)) {
        // file_ owns the descriptor only after a successful open, so until then it is closed here.
        if (fd >= 0)
            ::close(fd);
        std::fprintf(stderr, "The log file %s cannot be opened: %s. Log lines go to standard error only.\n",
                     qPrintable(path), qPrintable(fd < 0 ? error : file_.errorString()));
    }
}

QString EventLogFile::FormatLine(const QString& DateTime, qint32 MessageType, const QString& Source,
                                 const QString& Message)
{
    QString text = Message;
    // Pairs go first: "a\r\nb" becomes "a b", not two blanks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Source and text are filled in together, so a "%4" inside Source stays as written.
    return QStringLiteral("%1 [%2] %3: %4").arg(DateTime).arg(MessageType).arg(Source, text);
}

bool EventLogFile::Passes(qint32 MessageType) const
{
    return logging::Passes(logMode_, MessageType);
}

void EventLogFile::Write(const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message)
{
    if (!Passes(MessageType))
        return;
    const QByteArray line = FormatLine(DateTime, MessageType, Source, Message).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    if (file_.isOpen()) {
        file_.write(line);
        // Empties QFile's buffer per entry, so a crash of the process loses no finished line.
        file_.flush();
    }
}

void EventLogFile::Write(qint32 MessageType, const QString& Source, const QString& Message)
{
    Write(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), MessageType, Source, Message);
}

} // namespace tessel
