#pragma once

#include <QProcess>
#include <QString>
#include <memory>

// CPU time a process has used so far, in milliseconds; -1 when unknown.
double ProcessCpuMsOf(qint64 pid);

// One simulated modem in a process of its own, so that the driver's time and
// the simulator's are counted apart.
class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the program found beside this one; false with the reason in why.
    bool start(QString* why);
    QString portName() const { return portName_; }
    // CPU time the simulator has used so far, in milliseconds; -1 when unknown.
    double cpuMs() const;

private:
    std::unique_ptr<QProcess> process_;
    QString portName_;
};
