#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace tessel {

// The ids of the POP3 sessions that may hold mail-drop items, kept in a file
// so that a server started after a crash can release what the sessions of
// the earlier run still hold. One id per line; the file is replaced whole on
// every change, so it is never left half-written.
class SessionLedger {
public:
    explicit SessionLedger(QString path);

    const QString& Path() const { return path_; }

    // The ids recorded now, as read from the file. A missing file holds none.
    QStringList Entries() const;

    // Record or forget one id. False when the file cannot be written; the
    // reason is then in LastError.
    bool Add(const QString& id);
    bool Remove(const QString& id);

    const QString& LastError() const { return lastError_; }

    // The ledger of a POP3 server on that port, in the installation's run
    // folder.
    static QString PathForPort(quint16 port);

private:
    bool Write(const QSet<QString>& ids);

    QString path_;
    QString lastError_;
};

} // namespace tessel
