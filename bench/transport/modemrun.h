#pragma once

#include <QStringList>

// COUNT queued items through the real modem driver process over the
// simulated modems on PORTNAMES.
struct ModemResult {
    double wallMs = 0;
    double serviceCpuMs = 0; // the service thread's CPU time
    qint64 sent = 0;
    qint64 logged = 0;
};

ModemResult RunModems(const QStringList& portNames, int count, int msPerSecond);
