#pragma once

#include <QString>
#include <QtGlobal>

namespace tessel {
class DataHandler;
}

// The mail road's installation as the benchmarks that run it set it up; each
// step throws bench::BenchFailure when it cannot be written.
namespace tessel::bench {

// USERS users who mail (userN@corp.example) and as many mobiles
// (mobileN@corp.example, 44770090000N).
void WriteMailRoadUsers(DataHandler& data, int users);

// The mobiles' prefix and the XML carrier pointed at the sink on SINKPORT,
// with its template in the home; which connectors are on is the caller's.
void WriteXmlCarrier(DataHandler& data, quint16 sinkPort);

// The CPU a process has used so far, user and system, in ms (0 once it is gone).
double ProcessCpuMs(qint64 pid);

} // namespace tessel::bench
