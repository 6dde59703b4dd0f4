#include "foundry/wizardsettings.h"

#include "platform/data/schemascript.h"

#include <QDir>
#include <QFileInfo>

namespace tessel::foundry {

QString engineName(Engine engine)
{
    return engine == Engine::SQLite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
}

QString WizardSettings::targetName() const
{
    return engine == Engine::SQLite ? QFileInfo(sqlitePath).fileName() : databaseName;
}

QString WizardSettings::describe() const
{
    if (engine == Engine::SQLite)
        return QStringLiteral("SQLite database %1").arg(QDir::toNativeSeparators(sqlitePath));
    return QStringLiteral("PostgreSQL database %1 on %2:%3").arg(databaseName, host).arg(port);
}

QString defaultBatchFile(const QString& installFolder, WizardMode mode, Engine engine)
{
    const QString folder = engine == Engine::SQLite ? QStringLiteral("sqlite") : QStringLiteral("postgresql");
    const QString file = mode == WizardMode::Create ? QStringLiteral("create.sql") : QStringLiteral("update.sql");
    // A copy beside the installation is the operator's to change; else the
    // program's own, the one the Router creates its databases with.
    const QString beside = QDir(installFolder).filePath(QStringLiteral("db/%1/%2").arg(folder, file));
    return QFileInfo::exists(beside) ? beside : builtInSchemaScript(folder, file);
}

} // namespace tessel::foundry
