/*
 * Gives each test a database target on the engine it is parameterised with, and two ways to reach
 * that target: sessions from openSession, and a separate Qt SQL connection that rows() uses for
 * checks. SetUp fills base_ with the target's coordinates and creates no database itself;
 * settings() copies base_ for a batch run, which run() then executes. The direct connection is
 * kept under one fixed name between calls of rows(). For that reason run() removes it before the
 * wizard's code works on the target, and TearDown() does so before it drops a PostgreSQL database.
 */
#include "foundryfixture.h"

#include "foundry/session.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

namespace tessel::test {

namespace {

// Shared by the tests of this process, so each PostgreSQL target gets a new number.
QAtomicInteger<int> counter;

// A file that cannot be read marks the test as failed but does not stop it: the caller goes on
// with an empty string.
QString readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return QString::fromUtf8(f.readAll());
}

} // namespace

// Becomes the last part of the test's name, where googletest accepts no spaces or punctuation.
std::string engineName(const ::testing::TestParamInfo<foundry::Engine>& info)
{
    return info.param == foundry::Engine::SQLite ? "SQLite" : "PostgreSQL";
}

void FoundryTest::SetUp()
{
    home_ = std::make_unique<TempHome>();
    base_.engine = GetParam();
    if (isSQLite()) {
        base_.sqlitePath = home_->filePath(QStringLiteral("tessel.db"));
        return;
    }
    const QUrl admin(postgresUri());
    base_.host = admin.host();
    // 5432 applies when the URI names no port.
    base_.port = admin.port(5432);
    base_.userName = admin.userName();
    // The process id keeps parallel test processes apart, the counter the tests within one: the
    // first target of process 4120 is Foundry_4120_1, the next Foundry_4120_2.
    base_.databaseName = QStringLiteral("Foundry_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

void FoundryTest::TearDown()
{
    if (!isSQLite()) {
        // PostgreSQL refuses to drop a database while another connection is using it, so the
        // direct one must go first.
        QSqlDatabase::removeDatabase(QStringLiteral("foundry-direct"));
        foundry::WizardSettings s = base_;
        // The drop gets the database's own name as its confirmation, set on a copy so that base_
        // stays as SetUp left it.
        s.confirmedName = s.databaseName;
        const auto session = foundry::openSession(s);
        session->dropDatabase();
    }
    home_.reset();
}

foundry::WizardSettings FoundryTest::settings(foundry::WizardMode mode, const QString& text) const
{
    foundry::WizardSettings s = base_;
    s.mode = mode;
    s.batchText = text;
    return s;
}

foundry::BatchRun::Outcome FoundryTest::run(const foundry::WizardSettings& s, QStringList* lines, QString* errors)
{
    QSqlDatabase::removeDatabase(QStringLiteral("foundry-direct"));
    QStringList list;
    const auto session = foundry::openSession(s);
    // The callback rebuilds the progress list: with append set, the text is joined to the last
    // line, so "Step" followed by an appended " done" gives the single entry "Step done".
    foundry::BatchRun run(s, *session, [&](const QString& text, bool append) {
        // An append with no line before it starts a new one, because last() must not be called on
        // an empty list.
        if (append && !list.isEmpty())
            list.last() += text;
        else
            list.append(text);
    });
    const auto outcome = run.execute();
    if (lines)
        *lines = list;
    if (errors)
        *errors = run.errorText();
    return outcome;
}

QString FoundryTest::gatewayConnection() const
{
    if (isSQLite())
        return QStringLiteral("sqlite:") + base_.sqlitePath;
    // The first arg() fills user and host in one pass; the later ones fill the lowest marker still
    // left, port and then database. The text carries no password.
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(base_.userName, base_.host).arg(base_.port).arg(base_.databaseName);
}

QString FoundryTest::script(const QString& name) const
{
    return readFile(sourceDir() + (isSQLite() ? QStringLiteral("/db/sqlite/") : QStringLiteral("/db/postgresql/")) + name);
}

QStringList FoundryTest::rows(const QString& sql)
{
    const QString name = QStringLiteral("foundry-direct");
    // Passing false stops Qt from opening the connection during the lookup, so that a closed one
    // is given its settings below first.
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                      : QSqlDatabase::addDatabase(isSQLite() ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
    if (!db.isOpen()) {
        if (isSQLite()) {
            db.setDatabaseName(base_.sqlitePath);
            // Read-only, so a check can neither change the target nor create a file that is
            // missing.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        } else {
            db.setHostName(base_.host);
            db.setPort(base_.port);
            db.setUserName(base_.userName);
            db.setDatabaseName(base_.databaseName);
        }
        if (!db.open()) {
            ADD_FAILURE() << db.lastError().text().toStdString();
            return {};
        }
    }
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return {};
    }
    QStringList result;
    while (q.next()) {
        QStringList fields;
        // NULL gets a text of its own to keep it apart from an empty string: the row (1, NULL,
        // 'a') becomes 1|<null>|a.
        for (int i = 0; i < q.record().count(); ++i)
            fields.append(q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
        result.append(fields.join(u'|'));
    }
    return result;
}

void FoundryTest::exec(const QString& sql)
{
    foundry::WizardSettings s = base_;
    const auto session = foundry::openSession(s);
    const foundry::StepResult result = session->runBatch(sql);
    // A StepResult that holds a value is an error. The assertion leaves this helper, not the test
    // that called it.
    ASSERT_FALSE(result.has_value()) << result->text.toStdString();
}

QStringList FoundryTest::schema()
{
    QStringList lines;
    if (isSQLite()) {
        lines = rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'"));
        lines += rows(QStringLiteral("SELECT m.name, p.name, p.type FROM sqlite_master m, pragma_table_info(m.name) p "
                                     "WHERE m.type = 'table'"));
    } else {
        lines = rows(QStringLiteral("SELECT table_name, column_name, data_type, column_default FROM "
                                    "information_schema.columns WHERE table_schema = 'public'"));
        lines += rows(QStringLiteral("SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = 'public'"));
        lines += rows(QStringLiteral("SELECT table_name FROM information_schema.views WHERE table_schema = 'public'"));
    }
    // The queries set no order, so sorting is what lets two schemas be compared as lists.
    lines.sort();
    return lines;
}

} // namespace tessel::test
