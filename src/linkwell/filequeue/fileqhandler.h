#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace tessel::filequeue {

// Reads and writes the message files of a file-queue folder: one key and
// value per line ("KEY|value" and LineTerm), the body last. A file is
// written under a temporary name, flushed to disk and then renamed, so a
// reader never sees half a file. Failures set LastError
// ("[source: number. description]") and give False.
class FileQHandler {
public:
    QString FilePath;       // the folder; a missing trailing "/" is added
    QString FileExtension;  // "smi" or "ssi", without the dot
    QString LineTerm = QStringLiteral("\r\n");
    QString LastError;

    // Writes Names[i] upper-cased, "|", Values[i] and LineTerm for each
    // name, into a new file named by a new GUID and the extension. The file
    // is owner-only. WrittenName (when given) receives its name.
    bool WriteFile(const QStringList& Names, const QStringList& Values, QString* WrittenName = nullptr);
    // The names (without folder) of the files with the extension, any case;
    // temporary files are not listed.
    bool GetFiles(QStringList& FileNames, qint32& FileCount);
    // False for a missing or empty file.
    bool ReadFile(const QString& FileName, QString& Contents);
    // True when the file is gone afterwards.
    bool RemoveFile(const QString& File);
    // Removes several files, a few at a time: where the file system hands
    // freed blocks back to the disk at once, each removal waits for the disk.
    // The result holds, for each file that stays, its LastError text.
    QList<QPair<QString, QString>> RemoveFiles(const QStringList& Files);
    // Moves a file that cannot be stored into the folder's "quarantine"
    // subfolder, where it waits for a person; True when moved.
    bool QuarantineFile(const QString& File);

    // The value of a key. LastAttrib False: the rest of the first line that
    // starts with the key and "|" (any case), or empty. LastAttrib True:
    // everything after the exact upper-case key and "|", less one trailing
    // LineTerm; a missing key throws ComError 9 (subscript out of range).
    QString ExtractValues(const QString& Content, const QString& Attrib, bool LastAttrib = false) const;

    static QString QuarantineFolderName() { return QStringLiteral("quarantine"); }

private:
    void EnsureTrailingSlash();
    void SetError(const QString& description, qint32 number = 75);
};

} // namespace tessel::filequeue
