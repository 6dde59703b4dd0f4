/*
 * Keeps messages as small text files in one folder. The caller sets FilePath and FileExtension
 * first; the public file operations then complete the folder's slash and join it to a bare file
 * name. WriteFile turns lists of keys and values into Windows-1252 lines, and ReadFile followed by
 * ExtractValues takes them apart again. File operations report failure through their result and
 * LastError, except RemoveFiles, which returns a list of errors; ExtractValues touches no file and
 * throws when the last key is missing.
 */
#include "linkwell/filequeue/fileqhandler.h"

#include "common/text/utils.h"
#include "platform/com/comerror.h"
#include "platform/text/windows1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace tessel::filequeue {

namespace {

const QString kSource = QStringLiteral("FileQHandler");
constexpr qsizetype kRemovers = 8;
constexpr qsizetype kFilesPerRemover = 16;

} // namespace

void FileQHandler::EnsureTrailingSlash()
{
    if (!FilePath.endsWith(QLatin1Char('/')))
        FilePath += QLatin1Char('/');
}

void FileQHandler::SetError(const QString& description, qint32 number)
{
    // The description goes in last, so a "%1" within a file name is not taken for a place marker.
    LastError = QStringLiteral("[%1: %2. %3]").arg(kSource).arg(number).arg(description);
}

bool FileQHandler::WriteFile(const QStringList& Names, const QStringList& Values, QString* WrittenName)
{
    EnsureTrailingSlash();
    if (Values.size() < Names.size()) {
        SetError(QStringLiteral("Subscript out of range: fewer values than names"), 9);
        return false;
    }
    const QString guid = modUtils::CreateGUIDString();
    if (guid.isEmpty()) {
        SetError(QStringLiteral("No new file name could be made: the random source failed"));
        return false;
    }
    QDir folder(FilePath);
    if (!folder.exists() && !folder.mkpath(QStringLiteral("."))) {
        SetError(QStringLiteral("Path not found: the folder %1 cannot be created").arg(FilePath), 76);
        return false;
    }
    QString text;
    // ExtractValues finds the last key only in upper case, so the keys are written that way:
    // "Body" with the value "4F" becomes "BODY|4F" and LineTerm.
    for (qsizetype i = 0; i < Names.size(); ++i)
        text += Names[i].toUpper() + QLatin1Char('|') + Values[i] + LineTerm;

    const QString name = guid + QLatin1Char('.') + FileExtension;
    // QSaveFile writes a temporary file beside the target, flushes it to disk
    // and renames it on commit: the name with the extension only ever holds a
    // whole file.
    QSaveFile file(FilePath + name);
    if (!file.open(QIODevice::WriteOnly)) {
        SetError(QStringLiteral("Cannot create %1: %2").arg(FilePath + name, file.errorString()));
        return false;
    }
    // Set before any byte is written, so that the text does not sit in a file with wider rights,
    // even under its temporary name.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = windows1252::fromUnicode(text);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        SetError(QStringLiteral("Cannot write %1: %2").arg(FilePath + name, file.errorString()), 57);
        file.cancelWriting();
        return false;
    }
    // The new name is on disk only once the folder is.
    if (!SyncFolder()) {
        SetError(QStringLiteral("Cannot write %1: the folder could not be flushed to disk: %2")
                     .arg(FilePath + name, QString::fromLocal8Bit(std::strerror(errno))),
                 57);
        return false;
    }
    if (WrittenName)
        *WrittenName = name;
    return true;
}

bool FileQHandler::SyncFolder() const
{
    const int fd = ::open(QFile::encodeName(FilePath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems cannot flush a folder at all; only a failed write counts.
    const bool synced = ::fsync(fd) == 0 || errno != EIO;
    // close() may change errno, and WriteFile builds its error text from it afterwards.
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

// Adds to both arguments without clearing them, so the caller passes an empty list and a zero
// count.
bool FileQHandler::GetFiles(QStringList& FileNames, qint32& FileCount)
{
    EnsureTrailingSlash();
    QDir folder(FilePath);
    // An unreadable folder would list as empty and pass for a queue without files, so it is an
    // error here.
    if (!folder.exists() || !QFileInfo(FilePath).isReadable()) {
        SetError(QStringLiteral("Path not found: %1").arg(FilePath), 76);
        return false;
    }
    const QString suffix = QLatin1Char('.') + FileExtension.toUpper();
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& entry : entries) {
        // The dot belongs to the comparison: for "smi", "a.SMI" is taken, while "asmi" and
        // "a.smi.tmp" are not.
        if (entry.right(suffix.size()).toUpper() != suffix || entry.startsWith(QLatin1Char('.')))
            continue;
        FileNames.append(entry);
        ++FileCount;
    }
    return true;
}

bool FileQHandler::ReadFile(const QString& FileName, QString& Contents)
{
    EnsureTrailingSlash();
    QFile file(FilePath + FileName);
    if (!file.exists()) {
        SetError(QStringLiteral("File not found: %1").arg(FilePath + FileName), 53);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        SetError(QStringLiteral("Cannot open %1: %2").arg(FilePath + FileName, file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll also gives an empty array on a read error, so that case ends here too.
    if (bytes.isEmpty()) {
        SetError(QStringLiteral("Input past end of file: %1 is empty").arg(FilePath + FileName), 62);
        return false;
    }
    Contents = windows1252::toUnicode(bytes);
    return true;
}

bool FileQHandler::RemoveFile(const QString& File)
{
    EnsureTrailingSlash();
    QFile file(FilePath + File);
    if (!file.exists())
        return true;
    if (file.remove())
        return true;
    SetError(QStringLiteral("Cannot delete %1: %2").arg(FilePath + File, file.errorString()), 70);
    return false;
}

// Spreads the files over several threads and collects the errors by index, so the result keeps the
// order of Files. This object's own LastError stays as it was.
QList<QPair<QString, QString>> FileQHandler::RemoveFiles(const QStringList& Files)
{
    EnsureTrailingSlash();
    std::vector<QString> errors(size_t(Files.size()));
    // 100 files give 100 / 16 = 6 workers, and 500 give 31, cut to 8. Below 32 files the calling
    // thread works alone.
    const qsizetype workers = std::clamp<qsizetype>(Files.size() / kFilesPerRemover, 1, kRemovers);
    auto removeShare = [&](qsizetype first) {
        // Each worker needs its own copy because RemoveFile writes LastError. No two workers touch
        // the same slot of errors, so there is no lock: with 6 workers, worker 1 takes files 1, 7,
        // 13 and so on.
        FileQHandler own = *this;
        for (qsizetype i = first; i < Files.size(); i += workers) {
            if (!own.RemoveFile(Files[i]))
                errors[size_t(i)] = own.LastError;
        }
    };
    std::vector<std::thread> threads;
    for (qsizetype w = 1; w < workers; ++w)
        threads.emplace_back(removeShare, w);
    removeShare(0);
    for (std::thread& t : threads)
        t.join();
    QList<QPair<QString, QString>> failed;
    for (qsizetype i = 0; i < Files.size(); ++i) {
        if (!errors[size_t(i)].isEmpty())
            failed.append({Files[i], errors[size_t(i)]});
    }
    return failed;
}

bool FileQHandler::QuarantineFile(const QString& File)
{
    EnsureTrailingSlash();
    const QString folder = FilePath + QuarantineFolderName() + QLatin1Char('/');
    if (!QDir().mkpath(folder)) {
        SetError(QStringLiteral("Path not found: the folder %1 cannot be created").arg(folder), 76);
        return false;
    }
    // QFile::rename does not overwrite: if the quarantine folder already holds this name, the move
    // fails and the file stays where it is.
    if (QFile::rename(FilePath + File, folder + File))
        return true;
    SetError(QStringLiteral("Cannot move %1 to %2").arg(FilePath + File, folder), 75);
    return false;
}

// Ordinary keys are sought line by line and end with their line. The last key takes the whole rest
// of the text, line ends included, so nothing may be written after it.
QString FileQHandler::ExtractValues(const QString& Content, const QString& Attrib, bool LastAttrib) const
{
    const QString key = Attrib.toUpper() + QLatin1Char('|');
    if (LastAttrib) {
        // The key at the start of a line, so that a value holding the key's
        // text cannot stand in for it.
        qsizetype at = 0;
        if (!Content.startsWith(key)) {
            at = Content.indexOf(LineTerm + key);
            if (at >= 0)
                at += LineTerm.size();
        }
        if (at < 0)
            throw ComError(9, kSource, QStringLiteral("Subscript out of range: the file has no %1 line").arg(Attrib));
        // In "SOURCE|A\r\nBODY|4F\r\n" the line end before BODY is at 8, so at is 10 and the value
        // starts at 15; without its line end it is "4F".
        QString value = Content.mid(at + key.size());
        if (!LineTerm.isEmpty() && value.endsWith(LineTerm))
            value.chop(LineTerm.size());
        return value;
    }
    const QStringList lines = Content.split(LineTerm);
    for (const QString& line : lines) {
        if (line.left(key.size()).toUpper() == key)
            return line.mid(key.size());
    }
    return QString();
}

} // namespace tessel::filequeue
