#pragma once

#include <QString>
#include <QStringList>

// One run: the modems' settings written into the installation, a GSMManager
// brought up over them, and COUNT messages sent through it.
struct SendResult {
    bool ok = false;
    QString failure;
    int delivered = 0;
    double wallMs = 0;        // from the first SendMessage to the last status
    double driverCpuMs = 0;   // this process's CPU time over the same span
    double simulatorCpuMs = 0;
};

SendResult RunSends(const QStringList& portNames, int count, const std::function<double()>& simulatorCpuMs);
