#include "platform/data/gatewaylock.h"

#include "platform/com/comerror.h"
#include "platform/home/folderchanges.h"
#include "platform/home/installhome.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <libpq-fe.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tessel {

namespace {

// Server processes of the lock sessions this process has closed. The server
// may keep such a session, and its lock, a moment after the close (or long,
// when the close never reached it); a later lock of this process may end it.
std::mutex finishedMutex;
std::deque<int> finishedSessions;

void NoteFinishedSession(int pid)
{
    const std::lock_guard lock(finishedMutex);
    finishedSessions.push_back(pid);
    if (finishedSessions.size() > 64)
        finishedSessions.pop_front();
}

// Closes a lock session that may hold a lock on the server, which keeps it
// until it reads the close (after a statement that outlived its wait).
void FinishSession(pg_conn* session)
{
    if (session && PQstatus(session) == CONNECTION_OK && PQbackendPID(session) > 0)
        NoteFinishedSession(PQbackendPID(session));
    PQfinish(session);
}

bool FinishedHere(int pid)
{
    const std::lock_guard lock(finishedMutex);
    return std::find(finishedSessions.begin(), finishedSessions.end(), pid) != finishedSessions.end();
}

// The first key of every gateway lock among the advisory locks of a
// database ("TSLG"); the second is the service's number.
constexpr int kLockClass = 0x54534C47;

// SQLite: the byte of the database file locked for a service, far beyond
// the bytes SQLite locks itself (at 1 GiB).
off_t LockedByte(GatewayLock::Service service)
{
    return (off_t(1) << 40) + off_t(service);
}

// An open-file-description lock: it belongs to this descriptor alone, so
// SQLite closing its own descriptors of the file never lets it go.
int LockByte(int fd, off_t byte, short type)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    int done;
    do {
        done = ::fcntl(fd, F_OFD_SETLK, &range);
    } while (done != 0 && errno == EINTR);
    return done;
}

// Descriptors of database files are never closed while the process lives:
// closing any descriptor of a file lets go every POSIX lock that the process
// holds on it, SQLite's own included, and another process could then take
// the file from under this one's connections. A lock gives its descriptor
// back here, unlocked, and the next lock of the same file takes it again.
class DescriptorPool {
public:
    static DescriptorPool& instance()
    {
        static DescriptorPool pool;
        return pool;
    }

    // A descriptor of the file at PATH open for reading and writing, or -1
    // with errno set.
    int take(const QByteArray& path)
    {
        struct stat named {};
        if (::stat(path.constData(), &named) == 0) {
            const std::lock_guard<std::mutex> guard(mutex_);
            const auto found = free_.find(FileKey{named.st_dev, named.st_ino});
            if (found != free_.end()) {
                const int fd = found->second;
                free_.erase(found);
                return fd;
            }
        }
        return ::open(path.constData(), O_RDWR | O_CLOEXEC);
    }

    void give(int fd)
    {
        struct stat held {};
        if (::fstat(fd, &held) != 0)
            return; // not a descriptor of ours any more: nothing to keep
        const std::lock_guard<std::mutex> guard(mutex_);
        free_.emplace(FileKey{held.st_dev, held.st_ino}, fd);
    }

private:
    using FileKey = std::pair<dev_t, ino_t>;
    std::mutex mutex_;
    std::multimap<FileKey, int> free_;
};

// PostgreSQL keeps 63 bytes of an application name.
constexpr int kNameBytes = 63;

QString SystemError(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

QString PostgresError(pg_conn* session)
{
    return QString::fromUtf8(PQerrorMessage(session)).trimmed();
}

// Until SOCKET is ready for EVENTS or the deadline passes.
bool WaitFor(int socket, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd watched{socket, events, 0};
        const int ready = ::poll(&watched, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

GatewayLock::GatewayLock(Service service, QString connection, QString holder)
    : service_(service), connection_(std::move(connection)), holder_(std::move(holder)),
      own_(LockIdentity::Own(holder_))
{
}

GatewayLock::~GatewayLock()
{
    Release();
}

QString GatewayLock::ThisInstallation()
{
    return QStringLiteral("%1:%2").arg(QSysInfo::machineHostName(), home::root());
}

QString GatewayLock::ServiceWord(Service service)
{
    switch (service) {
    case Service::Transport:
        return QStringLiteral("transport");
    case Service::RulesHost:
        return QStringLiteral("ruleshost");
    case Service::Relay:
        return QStringLiteral("relay");
    case Service::Housekeeping:
        return QStringLiteral("housekeeping");
    }
    return QStringLiteral("service");
}

QString GatewayLock::LockFilePath(const QString& database, Service service)
{
    const QString real = QFileInfo(database).canonicalFilePath();
    return (real.isEmpty() ? database : real) + QLatin1Char('-') + ServiceWord(service) + QStringLiteral(".lock");
}

bool GatewayLock::IsHeld() const
{
    return fd_ >= 0 || session_ != nullptr;
}

int GatewayLock::SessionSocket() const
{
    return session_ ? PQsocket(session_) : -1;
}

bool GatewayLock::Verify()
{
    lostWhy_.clear();
    if (!IsHeld()) {
        lostWhy_ = QStringLiteral("it holds none");
        return false;
    }
    if (StillHeld())
        return true;
    Release();
    return false;
}

void GatewayLock::Release()
{
    if (fd_ >= 0) {
        LockByte(fd_, LockedByte(service_), F_UNLCK);
        DescriptorPool::instance().give(fd_);
    }
    fd_ = -1;
    if (session_) {
        lastSessionPid_ = sessionPid_;
        if (sessionPid_ > 0)
            NoteFinishedSession(sessionPid_);
        PQfinish(session_);
    }
    session_ = nullptr;
    targetKey_.clear();
}

GatewayLock::State GatewayLock::Hold()
{
    // The settings' folder and the database's are asked about once.
    const home::FolderChangeScope changes;
    justTaken_ = false;
    fileRefused_ = false;
    lostWhy_.clear();
    otherHolder_.clear();
    heldUnderOwnId_ = false;
    earlierGone_ = false;
    endedOwn_ = false;
    ended_.clear();
    ConnectionTarget target;
    try {
        target = resolveConnection(connection_);
    } catch (const ComError& e) {
        if (IsHeld())
            lostWhy_ = e.description();
        Release();
        why_ = e.description();
        return State::Unavailable;
    }
    if (IsHeld()) {
        // The settings may name another database since it was taken.
        if (target.cacheKey() == targetKey_ && StillHeld())
            return State::Held;
        if (lostWhy_.isEmpty())
            lostWhy_ = QStringLiteral("the installation's database is another one now");
        Release();
    }
    why_.clear();
    const State state =
        target.kind == ConnectionTarget::Kind::SQLite ? TakeSQLite(target) : TakePostgres(target);
    if (state == State::Held) {
        target_ = target;
        targetKey_ = target.cacheKey();
        justTaken_ = true;
    }
    return state;
}

bool GatewayLock::StillHeld()
{
    if (fd_ >= 0) {
        // A database file replaced (restored, moved aside) is another file,
        // which another may lock. The name is looked up again only after its
        // folder's entries changed: the check before every claim reads the
        // folder's notices instead of looking up a path.
        const qint64 changes = home::folderChanges(home::folderOf(target_.path), home::kFileEntryChanges);
        if (changes >= 0 && changes == folderChanges_)
            return true;
        struct stat named {};
        if (::stat(QFile::encodeName(target_.path).constData(), &named) == 0 && quint64(named.st_dev) == heldDevice_
            && quint64(named.st_ino) == heldInode_) {
            folderChanges_ = changes;
            return true;
        }
        folderChanges_ = -1;
        lostWhy_ = QStringLiteral("the database file %1 was removed or replaced").arg(target_.path);
        return false;
    }
    // The session answering is not enough: its locks may have been let go
    // under it (pg_advisory_unlock_all, a pooling proxy's other client).
    PGresult* result = ExecWithin(session_,
                                  "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted "
                                  "AND pid = pg_backend_pid() AND objsubid = 2 AND classid = $1::integer::oid "
                                  "AND objid = $2::integer::oid",
                                  {QByteArray::number(kLockClass), QByteArray::number(int(service_))});
    const bool answered = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1;
    const bool held = answered && qstrcmp(PQgetvalue(result, 0, 0), "0") != 0;
    PQclear(result);
    if (!result && timedOut_)
        lostWhy_ = QStringLiteral("the %1 did not answer its check within %2 ms").arg(target_.describe()).arg(checkLimitMs_);
    else if (!answered)
        lostWhy_ = QStringLiteral("its session with the %1 was lost: %2").arg(target_.describe(), PostgresError(session_));
    else if (!held)
        lostWhy_ = QStringLiteral("its session with the %1 no longer holds it").arg(target_.describe());
    return held;
}

GatewayLock::State GatewayLock::TakeSQLite(const ConnectionTarget& target)
{
    // A holder whose database cannot be opened under this name would keep
    // the lock from those who can work on it.
    if (const QString refused = sqliteFileRefusal(target.path); !refused.isEmpty()) {
        why_ = refused;
        fileRefused_ = true;
        return State::Unavailable;
    }
    const QByteArray encoded = QFile::encodeName(target.path);
    const int fd = DescriptorPool::instance().take(encoded);
    if (fd < 0) {
        why_ = QStringLiteral("%1 cannot be opened: %2").arg(target.path, SystemError(errno));
        return State::Unavailable;
    }
    if (LockByte(fd, LockedByte(service_), F_WRLCK) != 0) {
        const int number = errno;
        DescriptorPool::instance().give(fd);
        if (number == EAGAIN || number == EACCES) {
            QFile names(LockFilePath(target.path, service_));
            if (names.open(QIODevice::ReadOnly))
                otherHolder_ = QString::fromUtf8(names.read(512)).trimmed();
            return State::HeldElsewhere;
        }
        why_ = QStringLiteral("%1 cannot be locked: %2").arg(target.path, SystemError(number));
        return State::Unavailable;
    }
    struct stat held {};
    if (::fstat(fd, &held) != 0) {
        const int number = errno;
        LockByte(fd, LockedByte(service_), F_UNLCK);
        DescriptorPool::instance().give(fd);
        why_ = QStringLiteral("%1 cannot be looked at: %2").arg(target.path, SystemError(number));
        return State::Unavailable;
    }
    fd_ = fd;
    heldDevice_ = quint64(held.st_dev);
    heldInode_ = quint64(held.st_ino);
    folderChanges_ = -1;
    WriteName(target.path);
    return State::Held;
}

void GatewayLock::WriteName(const QString& database)
{
    // Never through a symbolic link: the file is written to.
    const QString path = LockFilePath(database, service_);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    const QByteArray name = holder_.toUtf8() + '\n';
    // Held all the same: only the others' log would miss the name.
    if (fd < 0)
        AddCaveat(QStringLiteral("other installations cannot learn its name: %1 cannot be opened: %2")
                      .arg(path, SystemError(errno)));
    else if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, name.constData(), size_t(name.size()), 0) != name.size())
        AddCaveat(QStringLiteral("other installations cannot learn its name: %1 does not take it: %2")
                      .arg(path, SystemError(errno)));
    if (fd >= 0)
        ::close(fd);
}

GatewayLock::State GatewayLock::TakePostgres(const ConnectionTarget& target)
{
    std::vector<std::pair<QByteArray, QByteArray>> options{
        {"host", target.host.toUtf8()},       {"port", QByteArray::number(target.port)},
        {"dbname", target.database.toUtf8()}, {"user", target.user.toUtf8()},
        {"password", target.password.toUtf8()}, {"application_name", own_.Text(kNameBytes)}};
    // As the data layer's sessions: a server that vanished fails it in seconds.
    for (const QString& option : target.postgresConnectOptions().split(QLatin1Char(';'))) {
        const qsizetype equals = option.indexOf(QLatin1Char('='));
        if (option.left(equals) != QLatin1String("options"))
            options.emplace_back(option.left(equals).toUtf8(), option.mid(equals + 1).toUtf8());
    }
    options.emplace_back("options", ConnectionTarget::postgresServerOptions().toUtf8());
    std::vector<const char*> keys, values;
    for (const auto& [key, value] : options) {
        keys.push_back(key.constData());
        // An empty password is no password.
        values.push_back(value.isEmpty() ? nullptr : value.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    pg_conn* session = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!session || PQstatus(session) != CONNECTION_OK) {
        why_ = QStringLiteral("the %1 cannot be reached: %2").arg(target.describe(), PostgresError(session));
        PQfinish(session);
        return State::Unavailable;
    }
    if (idleLimitMs_ > 0) {
        // Set once connected: a server that does not know the setting
        // still takes the lock.
        PGresult* limited = ExecWithin(session, "SELECT set_config('idle_session_timeout', $1, false)",
                                       {QByteArray::number(idleLimitMs_)});
        if (!limited && timedOut_) {
            // Its statement still runs: the session can take nothing more.
            why_ = QStringLiteral("the %1 does not take the lock: no answer within %2 ms")
                       .arg(target.describe())
                       .arg(checkLimitMs_);
            FinishSession(session);
            return State::Unavailable;
        }
        if (PQresultStatus(limited) != PGRES_TUPLES_OK)
            AddCaveat(QStringLiteral("the %1 will not end its lock session should it fall silent: %2")
                          .arg(target.describe(), PostgresError(session)));
        PQclear(limited);
    }
    const auto tryLock = [&](bool& held) {
        PGresult* result = ExecWithin(session, "SELECT pg_try_advisory_lock($1::integer, $2::integer)",
                                      {QByteArray::number(kLockClass), QByteArray::number(int(service_))});
        const bool answered = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1;
        held = answered && qstrcmp(PQgetvalue(result, 0, 0), "t") == 0;
        PQclear(result);
        return answered;
    };
    bool held = false;
    bool answered = tryLock(held);
    if (answered && !held) {
        const auto [pid, name] = PostgresHolder(session);
        const LockIdentity other = LockIdentity::Parse(name);
        otherHolder_ = other.display;
        heldUnderOwnId_ = pid > 0 && other.SameIdElsewhere(own_);
        // A session is ended only when it is provably one that this
        // installation left (a host that crashed, a network cut), which the
        // server may keep for a while: never another installation's, which
        // may bear the same names.
        const bool leftBehind = pid > 0 && other.SameHere(own_)
                                && (other.process == own_.process ? pid == lastSessionPid_ || FinishedHere(pid) : other.ProcessGone());
        if (leftBehind) {
            // A session that went on its own between the two questions
            // cannot be ended, but its lock is free all the same.
            const QString notEnded = EndSession(session, pid);
            answered = tryLock(held);
            if (held && notEnded.isEmpty()) {
                ended_ = QStringLiteral("%1 (server process %2)").arg(other.display).arg(pid);
                endedOwn_ = other.process == own_.process;
            } else if (!held && !notEnded.isEmpty()) {
                why_ = notEnded;
            }
        }
    }
    if (!answered) {
        const QString problem = timedOut_ ? QStringLiteral("no answer within %1 ms").arg(checkLimitMs_)
                                          : PostgresError(session);
        why_ = QStringLiteral("the %1 does not take the lock: %2").arg(target.describe(), problem);
        FinishSession(session);
        return State::Unavailable;
    }
    if (!held) {
        PQfinish(session);
        return State::HeldElsewhere;
    }
    otherHolder_.clear();
    session_ = session;
    // Read now: a session that failed no longer tells it.
    sessionPid_ = PQbackendPID(session);
    // A session this process left held the lock after whoever held it
    // before, who may still be at work: only the record can tell of that one.
    if (!ended_.isEmpty() && !endedOwn_)
        earlierGone_ = true;
    if (!RecordHolder(session, target)) {
        // A session whose statement still runs would fail the first check
        // of the lock, as one already busy: let the lock go with it.
        session_ = nullptr;
        lastSessionPid_ = sessionPid_;
        FinishSession(session);
        return State::Unavailable;
    }
    return State::Held;
}

void GatewayLock::AddCaveat(const QString& text)
{
    why_ = why_.isEmpty() ? text : why_ + QStringLiteral("; ") + text;
}

bool GatewayLock::RecordHolder(pg_conn* session, const ConnectionTarget& target)
{
    // One statement: the record is replaced whole or not at all. Only the
    // holder writes it, so that it names the last one to take the lock.
    PGresult* result = ExecWithin(session,
                                  "WITH previous AS (DELETE FROM Configuration WHERE ConfCat = 'GatewayLock' AND "
                                  "ConfName = $1 RETURNING ConfValue), mine AS (INSERT INTO Configuration (ConfCat, "
                                  "ConfName, ConfValue) VALUES ('GatewayLock', $1, $2)) SELECT ConfValue FROM previous",
                                  {ServiceWord(service_).toUtf8(), own_.Text(255)});
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1) {
        const LockIdentity earlier = LockIdentity::Parse(QString::fromUtf8(PQgetvalue(result, 0, 0)));
        earlierGone_ = earlierGone_
                       || (earlier.SameHere(own_) && earlier.process != own_.process && earlier.ProcessGone());
    } else if (!result && timedOut_) {
        why_ = QStringLiteral("the %1 does not record it as the lock's holder: no answer within %2 ms")
                   .arg(target.describe())
                   .arg(checkLimitMs_);
        return false;
    } else if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        // Held all the same: a later taker waits the whole grace.
        AddCaveat(QStringLiteral("the %1 does not record it as the lock's holder: %2")
                      .arg(target.describe(), PostgresError(session)));
    }
    PQclear(result);
    return true;
}

QString GatewayLock::EndSession(pg_conn* session, int pid)
{
    // Waits until the session is gone, and its locks with it.
    const QByteArray number = QByteArray::number(pid);
    const char* params[] = {number.constData()};
    PGresult* result =
        PQexecParams(session, "SELECT pg_terminate_backend($1::integer, 5000)", 1, nullptr, params, nullptr, nullptr, 0);
    const bool ended = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1
                       && qstrcmp(PQgetvalue(result, 0, 0), "t") == 0;
    const QString why = ended ? QString()
                              : QStringLiteral("the session %1 that holds it cannot be ended: %2")
                                    .arg(pid)
                                    .arg(PostgresError(session));
    PQclear(result);
    return why;
}

std::pair<int, QString> GatewayLock::PostgresHolder(pg_conn* session)
{
    // A two-key advisory lock shows its keys as classid and objid.
    PGresult* result = ExecWithin(
        session,
        "SELECT l.pid, a.application_name FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
        "WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 2 AND l.classid = $1::integer::oid "
        "AND l.objid = $2::integer::oid AND l.database = (SELECT oid FROM pg_database WHERE datname = "
        "current_database())",
        {QByteArray::number(kLockClass), QByteArray::number(int(service_))});
    std::pair<int, QString> holder{0, QString()};
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0)
        holder = {QByteArray(PQgetvalue(result, 0, 0)).toInt(), QString::fromUtf8(PQgetvalue(result, 0, 1))};
    PQclear(result);
    return holder;
}

PGresult* GatewayLock::ExecWithin(pg_conn* session, const char* sql, const std::vector<QByteArray>& params)
{
    timedOut_ = false;
    std::vector<const char*> values;
    for (const QByteArray& param : params)
        values.push_back(param.constData());
    if (!PQsendQueryParams(session, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0))
        return nullptr;
    // A path that keeps the connection up and carries nothing would keep a
    // blocking call waiting for as long as it lasts.
    const QDeadlineTimer deadline(checkLimitMs_);
    const int socket = PQsocket(session);
    int flushed;
    while ((flushed = PQflush(session)) > 0) {
        if (!WaitFor(socket, POLLIN | POLLOUT, deadline)) {
            timedOut_ = true;
            return nullptr;
        }
        if (!PQconsumeInput(session))
            return nullptr;
    }
    if (flushed < 0)
        return nullptr;
    PGresult* last = nullptr;
    for (;;) {
        while (PQisBusy(session)) {
            if (!WaitFor(socket, POLLIN, deadline)) {
                timedOut_ = true;
                PQclear(last);
                return nullptr;
            }
            if (!PQconsumeInput(session))
                break; // PQgetResult tells the error
        }
        PGresult* result = PQgetResult(session);
        if (!result)
            return last;
        PQclear(last);
        last = result;
        if (PQstatus(session) == CONNECTION_BAD)
            return last;
    }
}

} // namespace tessel
