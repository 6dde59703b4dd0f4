/*
 * Turns a failed SQL statement into the ComError that callers see and decides whether its
 * connection may be used again. The database's text is first brought onto one line and cleared of
 * the target's password, and every outcome carries that text. The native error code then picks one
 * of three outcomes: constraint conflict, unusable database or plain command error. SQLite codes
 * are compared as numbers, PostgreSQL codes as SQLSTATE text. Nothing is kept between calls except
 * the compiled patterns.
 */
#include "platform/data/sqlerrors.h"

#include "platform/data/dataerrors.h"
#include "platform/data/procedurecatalogue.h"
#include "platform/data/sqltext.h"

#include <QRegularExpression>

namespace tessel {

namespace {

constexpr int SqliteConstraint = 19;
// An extended code holds the primary code in its low byte: 787 = 3 * 256 + 19.
constexpr int SqliteConstraintForeignKey = 787;

// On one line: the log drops line breaks, and PostgreSQL's message goes on
// with the statement's line ("LINE 6: ...") and a caret under it.
QString messageOf(const QSqlError& e)
{
    const QString db = e.databaseText().trimmed();
    QStringList parts;
    for (const QString& line : (db.isEmpty() ? e.driverText() : db).split(QLatin1Char('\n'))) {
        const QString part = line.trimmed();
        if (!part.isEmpty() && part != QLatin1String("^"))
            parts << part;
    }
    return parts.join(QLatin1String("; "));
}

// SQLite primary result codes that mean the database itself is unusable
// right now: busy, locked, read-only, I/O, corrupt, full, cannot open, ...
bool isSQLiteDatabaseFailure(int primary)
{
    switch (primary) {
    case 3:  // PERM
    case 4:  // ABORT
    case 5:  // BUSY
    case 6:  // LOCKED
    case 7:  // NOMEM
    case 8:  // READONLY
    case 9:  // INTERRUPT
    case 10: // IOERR
    case 11: // CORRUPT
    case 13: // FULL
    case 14: // CANTOPEN
    case 15: // PROTOCOL
    case 26: // NOTADB
        return true;
    default:
        return false;
    }
}

QString tableFromMessage(const QString& message)
{
    // The first pattern that matches wins, so the order matters: a PostgreSQL foreign-key message
    // can name two tables, and its "still referenced from" detail must be tried before the general
    // "on table".
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral(R"re(still referenced from table "([^"]+)")re")),
        QRegularExpression(QStringLiteral(R"re(is not present in table "([^"]+)")re")),
        QRegularExpression(QStringLiteral(R"re(relation "([^"]+)")re")),
        QRegularExpression(QStringLiteral(R"re(on table "([^"]+)")re")),
        QRegularExpression(QStringLiteral(R"re(constraint failed: (\w+)\.)re")),
    };
    for (const auto& re : patterns) {
        const QRegularExpressionMatch m = re.match(message);
        if (m.hasMatch())
            return m.captured(1);
    }
    return {};
}

} // namespace

QString scrubPassword(QString text, const ConnectionTarget& target)
{
    // Replacing an empty text would insert the asterisks between all characters.
    if (!target.password.isEmpty())
        text.replace(target.password, QStringLiteral("********"));
    return text;
}

bool isSQLiteForeignKeyFailure(const ConnectionTarget& target, const QSqlError& sqlError)
{
    // Compares the whole code, not its low byte, so a unique failure (2067) shares primary code 19
    // but gives false.
    return target.kind == ConnectionTarget::Kind::SQLite
           && sqlError.nativeErrorCode().toInt() == SqliteConstraintForeignKey;
}

MappedError mapSqlError(const ConnectionTarget& target, const QSqlError& sqlError, const QString& statement,
                        const QString& table)
{
    const QString message = scrubPassword(messageOf(sqlError), target);
    const QString source = target.sourceName();
    const QString code = sqlError.nativeErrorCode();

    bool integrity = false;
    bool database = false;
    if (target.kind == ConnectionTarget::Kind::SQLite) {
        // Drops the extended part: 787 gives 19, a constraint, and 517 gives 5, busy.
        const int primary = code.toInt() & 0xFF;
        integrity = primary == SqliteConstraint;
        database = isSQLiteDatabaseFailure(primary);
    } else {
        // SQLSTATE classes: 23 integrity; 08 connection, 53 resources,
        // 57 operator intervention, 58 system, 40 rollback, 55P03 lock time-out.
        integrity = code.startsWith(QLatin1String("23"));
        // An error without an SQLSTATE counts as a database failure here, since no server verdict
        // on the statement came with it.
        database = code.isEmpty() || code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("53"))
                   || code.startsWith(QLatin1String("57")) || code.startsWith(QLatin1String("58"))
                   || code.startsWith(QLatin1String("40")) || code == QLatin1String("55P03")
                   || code == QLatin1String("55006");
    }

    if (integrity) {
        // The caller's table comes first, then the message, then the statement's own target, which
        // for a foreign key may differ from the table that refused the change.
        QString name = table;
        if (name.isEmpty())
            name = tableFromMessage(message);
        if (name.isEmpty())
            name = sqltext::targetTable(statement);
        name = canonicalTableName(name);
        return {ComError(error::IntegrityViolation, source,
                         QStringLiteral("The statement conflicted with a constraint of table '%1'. %2")
                             .arg(name, message)),
                false};
    }
    if (database) {
        // Busy and locked pass; a lost or damaged connection is opened anew.
        const int primary = code.toInt() & 0xFF;
        // PostgreSQL classes 53, 40 and 55 leave the connection in use, while 57 gives it up. On
        // SQLite every database failure except 5 and 6 does so.
        const bool broken = target.kind == ConnectionTarget::Kind::PostgreSQL
                                ? (code.isEmpty() || code.startsWith(QLatin1String("08"))
                                   || code.startsWith(QLatin1String("57")))
                                : !(primary == 5 || primary == 6);
        return {ComError(error::GenericFailure, source,
                         QStringLiteral("The %1 cannot be used now: %2").arg(target.describe(), message)),
                broken};
    }
    return {ComError(dataerror::CommandError, source, message), false};
}

} // namespace tessel
