#include "platform/data/gatewaylock.h"

#include "platform/com/comerror.h"
#include "platform/home/installhome.h"

#include <QByteArray>
#include <QFile>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tessel {

namespace {

// The first key of every gateway lock among the advisory locks of a
// database ("TSLG"); the second is the service's number.
constexpr int kLockClass = 0x54534C47;

// PostgreSQL keeps 63 bytes of an application name: a long name keeps its
// end, where the home folder's own name is.
QByteArray ApplicationName(const QString& holder)
{
    if (holder.toUtf8().size() <= 63)
        return holder.toUtf8();
    QString tail = holder;
    while ((QStringLiteral("...") + tail).toUtf8().size() > 63)
        tail.remove(0, 1);
    return (QStringLiteral("...") + tail).toUtf8();
}

QString SystemError(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

QString PostgresError(pg_conn* session)
{
    return QString::fromUtf8(PQerrorMessage(session)).trimmed();
}

} // namespace

GatewayLock::GatewayLock(Service service, QString connection, QString holder)
    : service_(service), connection_(std::move(connection)), holder_(std::move(holder))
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
    return database + QLatin1Char('-') + ServiceWord(service) + QStringLiteral(".lock");
}

bool GatewayLock::IsHeld() const
{
    return fd_ >= 0 || session_ != nullptr;
}

void GatewayLock::Release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (session_)
        PQfinish(session_);
    session_ = nullptr;
    targetKey_.clear();
}

GatewayLock::State GatewayLock::Hold()
{
    justTaken_ = false;
    lostWhy_.clear();
    otherHolder_.clear();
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
        // A lock file removed or replaced would let another take a lock of
        // its own on the new one.
        struct stat held {}, named {};
        const QByteArray path = QFile::encodeName(LockFilePath(target_.path, service_));
        if (::fstat(fd_, &held) == 0 && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino)
            return true;
        lostWhy_ = QStringLiteral("%1 was removed or replaced").arg(QString::fromLocal8Bit(path));
        return false;
    }
    // A session that no longer answers has lost its lock with it.
    PGresult* result = PQexec(session_, "SELECT 1");
    const bool alive = PQresultStatus(result) == PGRES_TUPLES_OK;
    PQclear(result);
    if (!alive)
        lostWhy_ = QStringLiteral("its session with the %1 was lost: %2").arg(target_.describe(), PostgresError(session_));
    return alive;
}

GatewayLock::State GatewayLock::TakeSQLite(const ConnectionTarget& target)
{
    const QString path = LockFilePath(target.path, service_);
    const QByteArray encoded = QFile::encodeName(path);
    // Never through a symbolic link: the lock file is written to.
    const int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why_ = QStringLiteral("%1 cannot be opened: %2").arg(path, SystemError(errno));
        return State::Unavailable;
    }
    int taken;
    do {
        taken = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (taken != 0 && errno == EINTR);
    if (taken != 0) {
        const int number = errno;
        if (number == EWOULDBLOCK) {
            char text[512];
            const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
            if (got > 0)
                otherHolder_ = QString::fromUtf8(text, got).trimmed();
            ::close(fd);
            return State::HeldElsewhere;
        }
        ::close(fd);
        why_ = QStringLiteral("%1 cannot be locked: %2").arg(path, SystemError(number));
        return State::Unavailable;
    }
    const QByteArray name = holder_.toUtf8() + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, name.constData(), size_t(name.size()), 0) != name.size()) {
        // Held all the same: only the others' log would miss the name.
        why_ = QStringLiteral("%1 does not take this installation's name: %2").arg(path, SystemError(errno));
    }
    fd_ = fd;
    return State::Held;
}

GatewayLock::State GatewayLock::TakePostgres(const ConnectionTarget& target)
{
    std::vector<std::pair<QByteArray, QByteArray>> options{
        {"host", target.host.toUtf8()},       {"port", QByteArray::number(target.port)},
        {"dbname", target.database.toUtf8()}, {"user", target.user.toUtf8()},
        {"password", target.password.toUtf8()}, {"application_name", ApplicationName(holder_)}};
    // As the data layer's sessions: a server that vanished fails it in seconds.
    for (const QString& option : target.postgresConnectOptions().split(QLatin1Char(';'))) {
        const qsizetype equals = option.indexOf(QLatin1Char('='));
        options.emplace_back(option.left(equals).toUtf8(), option.mid(equals + 1).toUtf8());
    }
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
    const QByteArray classKey = QByteArray::number(kLockClass), serviceKey = QByteArray::number(int(service_));
    const char* params[] = {classKey.constData(), serviceKey.constData()};
    PGresult* result =
        PQexecParams(session, "SELECT pg_try_advisory_lock($1::integer, $2::integer)", 2, nullptr, params, nullptr,
                     nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK || PQntuples(result) != 1) {
        why_ = QStringLiteral("the %1 does not take the lock: %2").arg(target.describe(), PostgresError(session));
        PQclear(result);
        PQfinish(session);
        return State::Unavailable;
    }
    const bool held = qstrcmp(PQgetvalue(result, 0, 0), "t") == 0;
    PQclear(result);
    if (!held) {
        otherHolder_ = PostgresHolder(session);
        PQfinish(session);
        return State::HeldElsewhere;
    }
    session_ = session;
    return State::Held;
}

QString GatewayLock::PostgresHolder(pg_conn* session) const
{
    const QByteArray classKey = QByteArray::number(kLockClass), serviceKey = QByteArray::number(int(service_));
    const char* params[] = {classKey.constData(), serviceKey.constData()};
    // A two-key advisory lock shows its keys as classid and objid.
    PGresult* result = PQexecParams(
        session,
        "SELECT a.application_name FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
        "WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 2 AND l.classid = $1::integer::oid "
        "AND l.objid = $2::integer::oid AND l.database = (SELECT oid FROM pg_database WHERE datname = "
        "current_database())",
        2, nullptr, params, nullptr, nullptr, 0);
    QString name;
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0)
        name = QString::fromUtf8(PQgetvalue(result, 0, 0));
    PQclear(result);
    return name;
}

} // namespace tessel
