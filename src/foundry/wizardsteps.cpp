/*
 * Checks that the chosen connection can be used and reads the SQL batch file for the wizard's
 * pages. Both functions return failures as results holding text to show, so the caller needs no
 * error handling of its own beyond testing ok.
 */
#include "foundry/wizardsteps.h"

#include "foundry/session.h"

#include <QDir>
#include <QFile>

namespace tessel::foundry {

LinkTestResult testDataLink(const WizardSettings& settings)
{
    const auto session = openSession(settings);
    // A StepResult that holds a value is a failure; an empty one means the step worked.
    const StepResult failed = session->checkConnection();
    if (failed)
        return {false, QStringLiteral("Data Link Test Error"), failed->text};
    // An update needs the database it updates: the run would fail at its first step.
    if (settings.mode == WizardMode::Update) {
        bool present = false;
        // The return value reports whether the question could be answered, present the answer
        // itself, so present is read only after the failure test.
        if (const StepResult unknown = session->exists(present))
            return {false, QStringLiteral("Data Link Test Error"), unknown->text};
        if (!present)
            return {false, QStringLiteral("Data Link Test Error"),
                    QStringLiteral("The %1 does not exist: there is nothing to update. Choose \"Create a new "
                                   "database\" to make it.")
                        .arg(settings.describe())};
    }
    const QString shown = settings.engine == Engine::SQLite ? QDir::toNativeSeparators(settings.sqlitePath)
                                                            : settings.host.toUpper();
    return {true, QStringLiteral("Data Link Test"),
            QStringLiteral("Data connection to ") + shown + QStringLiteral(" succeeded")};
}

BatchFileLoad loadBatchFile(const QString& path)
{
    QFile file(path);
    // The number, the description and the file, so the operator knows which file to fix.
    const auto failure = [&file, &path] {
        // Reads the error when called, so one lambda serves both open and read failures.
        return QStringLiteral("%1, %2: %3").arg(int(file.error())).arg(file.errorString(), QDir::toNativeSeparators(path));
    };
    if (!file.open(QIODevice::ReadOnly))
        return {false, {}, failure()};
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got even when reading breaks off; only error() tells a partial
    // file from a whole one.
    if (file.error() != QFileDevice::NoError)
        return {false, {}, failure()};
    return {true, QString::fromUtf8(bytes), {}};
}

} // namespace tessel::foundry
