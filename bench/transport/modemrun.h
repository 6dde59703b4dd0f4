#pragma once

#include <QStringList>

// COUNT queued items through the real modem driver process over the
// simulated modems on PORTNAMES, every clock at its real length: the
// driver's own, and the transport's (its pause of one to two seconds when
// every modem is busy).
struct ModemResult {
    double wallMs = 0;
    double serviceCpuMs = 0; // the transport's outbound thread (this process's main thread)
    double driverCpuMs = -1; // the driver's process; -1 when unknown
    qint64 sent = 0;
    qint64 logged = 0;
};

ModemResult RunModems(const QStringList& portNames, int count);
