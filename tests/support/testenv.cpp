/*
 * Gives tests their surroundings: a temporary home, scoped environment variables, the paths and
 * database address that ctest passes in, and a short run of the event loop. A value missing from
 * the environment is reported as a test failure, and the caller gets an empty string back.
 */
#include "support/testenv.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

namespace tessel::test {

TempHome::TempHome()
{
    // qgetenv gives an empty array both for an unset and for an empty variable, so this flag
    // decides between restoring and unsetting.
    hadHome_ = qEnvironmentVariableIsSet("TESSEL_HOME");
    previousHome_ = qgetenv("TESSEL_HOME");
    if (!dir_.isValid())
        ADD_FAILURE() << "cannot create a temporary installation home";
    qputenv("TESSEL_HOME", dir_.path().toUtf8());
}

TempHome::~TempHome()
{
    if (hadHome_)
        qputenv("TESSEL_HOME", previousHome_);
    else
        qunsetenv("TESSEL_HOME");
}

// The old value is read in the initialisers, before the body overwrites it. Only the pointer NAME
// is kept, so the string must outlive the object.
ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : name_(name), previous_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        qputenv(name_, previous_);
    else
        qunsetenv(name_);
}

QString sourceDir()
{
    const QString dir = qEnvironmentVariable("TESSEL_SOURCE_DIR");
    if (dir.isEmpty())
        ADD_FAILURE() << "TESSEL_SOURCE_DIR is not set; run the tests through ctest";
    return dir;
}

QString binDir()
{
    const QString dir = qEnvironmentVariable("TESSEL_BIN_DIR");
    if (dir.isEmpty())
        ADD_FAILURE() << "TESSEL_BIN_DIR is not set; run the tests through ctest";
    return dir;
}

void runQueuedEvents()
{
    // An event may post further ones, hence several rounds, each of 10 ms at most.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QString postgresUri()
{
    const QString file = qEnvironmentVariable("TESSEL_TEST_PG_FILE");
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no PostgreSQL test cluster (" << file.toStdString()
                      << "); run the tests through ctest so that the postgres fixture starts it";
        return {};
    }
    return QString::fromUtf8(f.readAll()).trimmed();
}

} // namespace tessel::test
