#pragma once

#include <QString>
#include <QTemporaryDir>

namespace tessel::test {

// A private installation home for one test: TESSEL_HOME points at a fresh
// temporary folder for the object's life and is restored afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QByteArray previousHome_;
    bool hadHome_ = false;
};

// Sets an environment variable for the object's life.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    QByteArray previous_;
    bool had_;
};

// The source tree (for db/ scripts and fixtures) and the folder of built programs.
QString sourceDir();
QString binDir();

// Debian's own Python (scripts/packages-test.txt names it and the modules the
// tests use), by its path: a python3 found first on PATH may be a version
// manager's shim, which costs seconds of processor time per start on a
// loaded machine.
inline QString pythonProgram() { return QStringLiteral("/usr/bin/python3"); }

// Runs the event loop for a moment, so that what is already on its way
// (zero timers, socket notices) is delivered.
void runQueuedEvents();

// Connection URI of the run's throwaway PostgreSQL cluster. Fails the calling
// test (never skips) when the cluster was not started.
QString postgresUri();

} // namespace tessel::test
