#pragma once

#include <QString>

namespace tessel {

// Who holds a gateway lock, as its PostgreSQL session names itself: the
// installation's own id (made once, kept in its home), where its process
// runs, that process, and the name people read. A host name and home folder
// alone can be the same for two installations (a cloned machine, long names
// cut to fit), a copy of the home bears the same id, a container shares the
// machine's boot, and its process numbers are those of its own PID
// namespace: a session is ended as this installation's own only when all of
// it shows that it is.
struct LockIdentity {
    QString installation; // 12 hex digits; empty when none could be read
    // 8 hex digits of where the process runs: the machine's boot, the PID
    // namespace and the home folder itself (an earlier version's: the boot
    // alone). Empty when they cannot be read.
    QString where;
    qint64 process = 0;
    QString display;

    // This process of this installation, named DISPLAY.
    static LockIdentity Own(const QString& display);
    // A session's application name, as Text wrote it, or another program's
    // name (all of it the display then).
    static LockIdentity Parse(const QString& text);
    // At most LIMIT bytes: a display too long keeps its end.
    QByteArray Text(int limit) const;
    // Whether the identity is OWN's installation's, where OWN runs: on its
    // machine since its last boot, in its PID namespace and home folder. Its
    // process number is one of OWN's namespace then, and its process this
    // very home's.
    bool SameHere(const LockIdentity& own) const;
    // OWN's installation id anywhere else: another machine, an earlier
    // boot, another PID namespace (a container), a copy of the home.
    bool SameIdElsewhere(const LockIdentity& own) const;
    // Whether its process is provably gone (none with its number runs):
    // only for an identity SameHere as this process's.
    bool ProcessGone() const;
};

// This installation's id, made at its first use and kept in the home
// (owner-only); empty when it can be neither read nor made.
QString InstallationId();

} // namespace tessel
