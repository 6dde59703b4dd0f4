#pragma once

#include "log/loggingsettings.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>

namespace tessel::logging {

// The log targets that only take errors (types 0 to 3) and cost something
// per message: mail through the SMTP server Dropbay to SMTPSendTo, and an SMS
// to SMSAddress, queued for the transport service. Errors that come close
// together go out together, once per flush interval: one mail holding every
// line, one SMS with the first line and the count of the others. Nothing is
// sent from inside Add; the flush runs from the base event loop. A target
// that fails keeps its lines (up to kMaxPending) for the next flush and says
// so once on standard error, never through the log (which would feed it).
class ErrorTargets : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPending = 200;
    static constexpr int kSmsLength = 160;

    ErrorTargets(const LoggingSettings& settings, std::chrono::milliseconds flushInterval, QObject* parent = nullptr);
    // Sends what is still waiting, with short waits for the mail server.
    ~ErrorTargets() override;

    bool Active() const { return mail_ || sms_; }

    // Takes an entry; only errors are kept.
    void Add(const QString& DateTime, qint32 Level, const QString& Source, const QString& Message);

    // Sends what waits now (also called by the flush timer).
    void Flush();

private:
    bool SendMail(const QStringList& lines);
    bool WriteSms(const QString& first, int count);

    LoggingSettings settings_;
    bool mail_ = false;
    bool sms_ = false;
    QStringList mailLines_;
    QStringList smsLines_;
    int mailDropped_ = 0;
    int smsDropped_ = 0;
    bool mailReported_ = false;
    bool smsReported_ = false;
    bool flushing_ = false;
    std::chrono::milliseconds mailWaitUnit_{1000};
    QTimer timer_;
};

} // namespace tessel::logging
