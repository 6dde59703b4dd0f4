#pragma once

#include "support/testenv.h"

#include <QProcess>
#include <QString>
#include <memory>

namespace tessel::test {

// tessel-router run in a private installation home for one test, with the
// mail gateway on free ports, the control link on free ports and short check
// intervals. Stops it (and anything it left) at the end.
class RouterProcess {
public:
    RouterProcess();
    ~RouterProcess();

    // WRAPPER: a command that starts the Router (its path comes last), as a
    // new PID namespace does; Pid() is then the wrapper's.
    void Start(const QStringList& extraEnvironment = {}, const QStringList& wrapper = {});
    // Waits until the Router's log (standard error) holds TEXT.
    bool WaitForLog(const QString& text, int timeoutMs = 20000);
    int CountInLog(const QString& text);
    QString Log();
    // SIGTERM and wait; the exit code, -1 when it did not end in time.
    int Terminate(int timeoutMs = 15000);
    // Waits for the Router to end by itself; its exit code as Terminate's.
    int WaitForExit(int timeoutMs);
    // SIGKILL and wait: the services it started are left to themselves.
    void Kill();
    bool IsRunning() const { return process_.state() != QProcess::NotRunning; }
    qint64 Pid() const { return process_.processId(); }

    quint16 consolePort = 0;
    quint16 managerPort = 0;
    quint16 smtpPort = 0;
    quint16 pop3Port = 0;

    enum class ControlPort { Manager, Console };
    // Sends the control-link command COMMAND ("StopService1") as the Manager
    // (or the Console) does; false when the link does not take it.
    bool Control(const QString& command, ControlPort port = ControlPort::Manager);

    static void Setting(const QString& key, const QString& name, const QString& value);
    QProcessEnvironment Environment() const;

private:
    TempHome home_;
    QProcess process_;
    QByteArray log_;
};

// Whether something listens on PORT of the loopback address.
bool Accepts(quint16 port);

// The process that holds PROGRAM's pid file in the current home; 0 for none.
qint64 ServerPid(const QString& program);

} // namespace tessel::test
