#pragma once

#include <QString>

// COUNT queued items through the XML carrier to a loopback server that
// answers at once.
struct CarrierResult {
    double wallMs = 0;
    double serviceCpuMs = 0; // the service thread's CPU time
    qint64 sent = 0;         // items that left the queue
    qint64 logged = 0;       // transaction-log entries marked sent
    int requests = 0;        // requests the server answered
};

CarrierResult RunCarrier(int count);

// The XML carrier at the loopback PORT, with its template and the network
// of the numbers the runs queue ("6440...").
void ConfigureXmlCarrier(quint16 port);
