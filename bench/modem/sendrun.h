#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

// The modems' settings in the installation home: COM1.. mapped to the ports.
void WriteSettings(const QStringList& portNames);

// What one run of COUNT messages gave.
struct SendResult {
    bool ok = false;
    QString failure;
    int delivered = 0;
    double wallMs = 0;        // from the first SendMessage to the last status
    double driverCpuMs = 0;   // this process's CPU time over the same span
    double simulatorCpuMs = 0;
    int busyAnswers = 0;      // offers made from a status handler that met "busy"
};

// Counts a SendMessage answer: true when the message was queued; a refusal
// other than "busy" ends the run with a failure.
bool TakeSendAnswer(qint64 status, SendResult& result, int& queued);

// One run: the modems' settings written into the installation, a GSMManager
// brought up over them, and COUNT messages sent through it.
SendResult RunSends(const QStringList& portNames, int count, const std::function<double()>& simulatorCpuMs);

// The same, with the driver in its own process (tessel-modemix) reached over
// the component link, as the transport service uses it; driverCpuMs is that
// process's CPU time.
SendResult RunSendsOverLink(const QStringList& portNames, int count, const std::function<double()>& simulatorCpuMs);
