/*
 * Reads and changes single entries of an INI file. Only the path is kept between calls: a read
 * loads the whole file and searches it, and a write loads it again under a lock, edits the bytes
 * and replaces the file. The parsing and editing rules are those of iniformat; the code here cuts
 * texts at NUL, handles the lock and passes on the status.
 */
#include "platform/settings/inifile.h"

#include "platform/settings/fileio.h"
#include "platform/settings/iniformat.h"
#include "platform/settings/settingslog.h"
#include "platform/settings/storestatus.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>

namespace tessel::settings {

namespace {

QString cString(const QString& text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

// Counts UTF-16 units, so the result may be one short of the limit: with a limit of 3, two letters
// and an emoji give just the two letters.
QString cut(const QString& text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    qsizetype n = maxChars;
    if (n > 0 && text[n - 1].isHighSurrogate())
        --n; // do not split a character in two
    return text.left(n);
}

} // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

// A link counts by what it points to, but the leading dot is looked for in the name given, not in
// the target's.
bool IniFile::isIniPath(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QFileInfo info(text);
    return info.isFile() && !info.fileName().startsWith(QLatin1Char('.'));
}

// A failed read leaves found as it was, so callers pass it in empty.
qint32 IniFile::lookUp(const QString& section, const QString& entry, std::optional<QString>& found) const
{
    QByteArray content;
    const qint32 rc = readWholeFile(path_, content);
    if (rc != status::Success) {
        qCWarning(lcSettings, "Cannot read the INI file %s (status %d).", qPrintable(path_), rc);
        return rc;
    }
    found = ini::findEntry(content, cString(section), cString(entry));
    return status::Success;
}

qint32 IniFile::readString(const QString& section, const QString& entry, const QString& fallback,
                           qsizetype maxChars, QString& text) const
{
    std::optional<QString> found;
    const qint32 rc = lookUp(section, entry, found);
    text = cut(found ? *found : cString(fallback), maxChars);
    return rc;
}

qint32 IniFile::readNumber(const QString& section, const QString& entry, qint32& number) const
{
    std::optional<QString> found;
    const qint32 rc = lookUp(section, entry, found);
    // A missing entry gives 0 with Success; the status tells only whether the file could be read.
    number = 0;
    if (found)
        number = ini::leadingNumber(*found).value_or(0);
    return rc;
}

qint32 IniFile::writeString(const QString& section, const QString& entry, const QString& value)
{
    const QString sectionName = cString(section);
    const QString entryName = cString(entry);
    const QString text = cString(value);
    if (!ini::canWrite(sectionName, entryName, text)) {
        qCWarning(lcSettings,
                  "Did not write the entry \"%s\" of section \"%s\" in %s: a line break, or an '=' in the entry"
                  " name, would change other entries of the file.",
                  qPrintable(entryName), qPrintable(sectionName), qPrintable(path_));
        return status::InvalidParameter;
    }

    // Replace the file itself, not a link to it.
    const QString target = QFileInfo(path_).canonicalFilePath();
    // The canonical path is empty when nothing is there, so a missing file is reported and not
    // created.
    if (target.isEmpty())
        return status::NotFound;
    // Locking comes before reading: otherwise another writer could replace the file in between,
    // and its change would be lost with ours. The lock lasts until the method returns.
    FileLock lock;
    qint32 rc = lock.lockReplaceable(target);
    struct stat info {};
    if (rc == status::Success && ::stat(QFile::encodeName(target).constData(), &info) < 0)
        rc = statusFromErrno(errno);
    QByteArray content;
    if (rc == status::Success)
        rc = readWholeFile(target, content);
    if (rc == status::Success) {
        const QByteArray updated = ini::setEntry(content, sectionName, entryName, text);
        // An unchanged text leaves the file alone, with its inode and times. The mask drops the
        // file type from the mode: 0100644 becomes 0644.
        if (updated != content)
            rc = replaceFile(target, updated, info.st_mode & 07777);
    }
    if (rc != status::Success)
        qCWarning(lcSettings, "Cannot write the INI file %s (status %d).", qPrintable(path_), rc);
    return rc;
}

} // namespace tessel::settings
