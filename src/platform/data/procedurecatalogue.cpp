/*
 * Loads SQL texts from Qt resources under ":/db" and derives answers from them. Procedure lookups
 * check the name, prefer the back-end's own text over the shared one, and keep the split
 * statements in a cache guarded by a mutex. The two spelling lookups instead build a static map on
 * first use, from the scripts' text after masking, and just read it afterwards, so they take no
 * lock.
 */
#include "platform/data/procedurecatalogue.h"

#include "platform/data/sqltext.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

namespace tessel {

namespace {

// A resource that can't be opened reads as an empty string, the same as an empty one, so
// procedureStatements() tests for existence first.
QString readResource(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QString backendFolder(ConnectionTarget::Kind kind)
{
    return kind == ConnectionTarget::Kind::SQLite ? QStringLiteral("sqlite") : QStringLiteral("postgresql");
}

// The name becomes part of a resource path; this keeps "/" and "." out of it.
bool isValidName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]+$"));
    return re.match(name).hasMatch();
}

} // namespace

std::optional<QStringList> procedureStatements(const QString& name, ConnectionTarget::Kind kind)
{
    if (!isValidName(name))
        return std::nullopt;

    static QMutex mutex;
    static QHash<QString, std::optional<QStringList>> cache;
    const QString key = backendFolder(kind) + u'/' + name;
    // Held through loading, so concurrent first requests for a key load it once. Misses are cached
    // too, as nullopt.
    QMutexLocker lock(&mutex);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;

    std::optional<QStringList> result;
    for (const QString& path : {QStringLiteral(":/db/procedures/%1/%2.sql").arg(backendFolder(kind), name),
                                QStringLiteral(":/db/procedures/%1.sql").arg(name)}) {
        if (QFile::exists(path)) {
            result = sqltext::splitProcedureStatements(readResource(path));
            break;
        }
    }
    cache.insert(key, result);
    return result;
}

QString creationScript(ConnectionTarget::Kind kind)
{
    return readResource(QStringLiteral(":/db/%1/create.sql").arg(backendFolder(kind)));
}

QString canonicalTableName(const QString& name)
{
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> map;
        static const QRegularExpression re(
            QStringLiteral(R"(CREATE\s+TABLE\s+(?:IF\s+NOT\s+EXISTS\s+)?"?(\w+))"),
            QRegularExpression::CaseInsensitiveOption);
        for (auto kind : {ConnectionTarget::Kind::SQLite, ConnectionTarget::Kind::PostgreSQL}) {
            const QString script = sqltext::maskNonCode(creationScript(kind), false);
            for (auto it = re.globalMatch(script); it.hasNext();) {
                const QString table = it.next().captured(1);
                // The first spelling found stays, so SQLite's wins over PostgreSQL's.
                if (!map.contains(table.toLower()))
                    map.insert(table.toLower(), table);
            }
        }
        return map;
    }();
    return names.value(name.toLower(), name);
}

QString canonicalIdentifier(const QString& name)
{
    static const QHash<QString, QString> names = [] {
        // Mixed-case spellings win over all-capital ones (keywords).
        QHash<QString, QString> map;
        static const QRegularExpression word(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*"));
        // "OrderId" ranks 2, "ORDERID" 1 and "orderid" 0; on equal rank the spelling met first
        // stays.
        auto rank = [](const QString& w) { return w != w.toUpper() && w != w.toLower() ? 2 : (w != w.toLower() ? 1 : 0); };
        QDirIterator it(QStringLiteral(":/db"), {QStringLiteral("*.sql")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString code = sqltext::maskNonCode(readResource(it.next()), true);
            for (auto m = word.globalMatch(code); m.hasNext();) {
                const QString w = m.next().captured(0);
                const QString key = w.toLower();
                const auto found = map.constFind(key);
                if (found == map.constEnd() || rank(w) > rank(*found))
                    map.insert(key, w);
            }
        }
        return map;
    }();
    // Keys are lower case and the name isn't folded here, so a name with capitals comes back
    // unchanged.
    return names.value(name, name);
}

} // namespace tessel
