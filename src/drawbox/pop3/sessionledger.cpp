/*
 * Keeps a set of session ids in a text file, read afresh on each call, with no copy held in
 * memory. Add and Remove get the ids from Entries, change the set and give it to Write, which puts
 * the whole set back in no particular order. A change that would alter nothing returns true
 * without writing.
 */
#include "drawbox/pop3/sessionledger.h"

#include "platform/home/installhome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tessel {

SessionLedger::SessionLedger(QString path)
    : path_(std::move(path))
{
}

QString SessionLedger::PathForPort(quint16 port)
{
    return QDir(home::runDir()).filePath(QStringLiteral("pop3-sessions-%1").arg(port));
}

QStringList SessionLedger::Entries() const
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList ids;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // Trimming leaves the piece after the last line break empty, so it is dropped: "a\nb\na\n"
        // gives a and b.
        const QString id = QString::fromLatin1(line.trimmed());
        if (!id.isEmpty() && !ids.contains(id))
            ids << id;
    }
    return ids;
}

bool SessionLedger::Add(const QString& id)
{
    const QStringList entries = Entries();
    QSet<QString> ids(entries.begin(), entries.end());
    if (ids.contains(id))
        return true;
    ids.insert(id);
    return Write(ids);
}

bool SessionLedger::Remove(const QString& id)
{
    const QStringList entries = Entries();
    QSet<QString> ids(entries.begin(), entries.end());
    // An id that is not there counts as removed. LastError is not cleared on this way out, so it
    // has meaning only after false.
    if (!ids.remove(id))
        return true;
    return Write(ids);
}

bool SessionLedger::Write(const QSet<QString>& ids)
{
    lastError_.clear();
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        lastError_ = QStringLiteral("the folder %1 cannot be made").arg(folder);
        return false;
    }
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        lastError_ = file.errorString();
        return false;
    }
    QByteArray text;
    for (const QString& id : ids)
        text += id.toLatin1() + '\n';
    // Until commit succeeds the earlier file stays in place, so a failed write loses no id already
    // recorded.
    if (file.write(text) != text.size() || !file.commit()) {
        lastError_ = file.errorString();
        return false;
    }
    return true;
}

} // namespace tessel
