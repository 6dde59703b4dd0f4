/*
 * Gathers error entries and sends them in bundles by mail and by SMS. Add puts an entry on the
 * pending list of each active target and starts a single-shot timer, whose time-out runs Flush.
 * Flush passes the mail lines to SendMail, and the first SMS line with a count to WriteSms. A list
 * is cleared only when its send succeeded; otherwise the lines stay and the timer starts again.
 * Each target has its own list, dropped count and reported flag, while flushing_ keeps the timer
 * and the destructor from starting a Flush inside a running one.
 */
#include "log/errortargets.h"

#include "common/data/datahandler.h"
#include "common/data/networklookup.h"
#include "platform/wake/wakeup.h"
#include "common/text/utils.h"
#include "platform/com/comerror.h"
#include "platform/log/logfile.h"
#include "sendrel/sendrel.h"

#include <QThread>

namespace tessel::logging {

namespace {

const QString kProduct = QStringLiteral("TesselServer");
const QString kCRLF = QStringLiteral("\r\n");

// The sender of both the mail and the SMS. GetDomainName's flag argument has to be passed but is
// not looked at.
QString SystemAddress()
{
    bool authDomainUnused = false;
    return QStringLiteral("unattended@") + modUtils::GetDomainName(authDomainUnused);
}

// Accepts the digits 0 to 9 only: "4915" passes, while "+4915", "49 15" and an empty text do not.
// LoggingSettings::Read has already taken off one leading plus.
bool IsNumber(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Keeps at most the newest ErrorTargets::kMaxPending lines; counts the others.
void Keep(QStringList& pending, int& dropped, const QString& line)
{
    pending << line;
    // With 200 lines held, the next one makes 201, so the oldest goes and dropped rises by one.
    // The list never stays above the limit.
    if (pending.size() > ErrorTargets::kMaxPending) {
        pending.removeFirst();
        ++dropped;
    }
}

} // namespace

ErrorTargets::ErrorTargets(const LoggingSettings& settings, std::chrono::milliseconds flushInterval, QObject* parent)
    : QObject(parent), settings_(settings)
{
    // Decided once from the copied settings: a target that lacks a setting stays off for the life
    // of this object, and Add keeps nothing for it.
    mail_ = settings_.Mail && !settings_.Dropbay.isEmpty() && !settings_.SMTPSendTo.isEmpty();
    sms_ = settings_.Sms && IsNumber(settings_.SMSAddress);
    if (settings_.Mail && !mail_)
        ReportOnce(mailReported_, QStringLiteral("Mail logging is on but its server (Dropbay) or recipient (SMTPSendTo) "
                                                 "is not set; errors are not mailed."));
    if (settings_.Sms && !sms_)
        ReportOnce(smsReported_, QStringLiteral("SMS logging is on but SMSAddress \"%1\" is not a number; errors are "
                                                "not sent by SMS.").arg(settings_.SMSAddress));
    timer_.setSingleShot(true);
    timer_.setInterval(flushInterval);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Sending waits for the mail server in a nested loop: only from the
        // base loop, and never twice at once.
        if (flushing_ || QThread::currentThread()->loopLevel() > 1) {
            // A single-shot timer does not fire again by itself, so without this start the waiting
            // lines would stay until another Add.
            timer_.start();
            return;
        }
        Flush();
    });
}

ErrorTargets::~ErrorTargets()
{
    if (flushing_ || (mailLines_.isEmpty() && smsLines_.isEmpty()))
        return;
    mailWaitUnit_ = std::chrono::milliseconds(100); // a minute's wait becomes six seconds
    // Called directly, without the timer's test of the loop level. Lines that still fail here are
    // lost, as the timer Flush starts again for them ends with the object.
    Flush();
}

void ErrorTargets::Add(const QString& DateTime, qint32 Level, const QString& Source, const QString& Message)
{
    if (Level > 3 || !Active())
        return;
    const QString line = FormatLine(DateTime, Level, Source, Message);
    if (mail_)
        Keep(mailLines_, mailDropped_, line);
    if (sms_)
        Keep(smsLines_, smsDropped_, Source + QLatin1Char(' ') + Message);
    // Later lines do not restart a running timer, so a steady flow of errors cannot put off the
    // flush. With an interval of 60 seconds, errors at 0 and 50 seconds both go out at 60.
    if (!timer_.isActive())
        timer_.start();
}

void ErrorTargets::Flush()
{
    flushing_ = true;
    if (!mailLines_.isEmpty()) {
        // A copy, so that the note on dropped lines goes into this mail only. Added to the pending
        // list, it would pile up with each failed try.
        QStringList lines = mailLines_;
        if (mailDropped_ > 0)
            lines << QStringLiteral("(%1 earlier error(s) could not be kept for this mail.)").arg(mailDropped_);
        if (SendMail(lines)) {
            mailLines_.clear();
            mailDropped_ = 0;
            // Cleared after a success, so that the next failure is reported again.
            mailReported_ = false;
        }
    }
    if (!smsLines_.isEmpty()) {
        // The first line is the oldest one still kept, and the count includes the dropped ones: 3
        // waiting and 5 dropped give 8, which WriteSms shows as "(+7 more)".
        if (WriteSms(smsLines_.first(), int(smsLines_.size()) + smsDropped_)) {
            smsLines_.clear();
            smsDropped_ = 0;
            smsReported_ = false;
        }
    }
    flushing_ = false;
    // Lines that could not go out, or came in meanwhile, wait for the next round.
    if ((!mailLines_.isEmpty() || !smsLines_.isEmpty()) && !timer_.isActive())
        timer_.start();
}

bool ErrorTargets::SendMail(const QStringList& lines)
{
    Sendrel client;
    client.SetLoggingMode(-1); // its own lines would come back here
    client.setTimeUnit(mailWaitUnit_);
    const QString port = QString::number(settings_.SMTPPort);
    if (!client.Connect(settings_.Dropbay, port)) {
        ReportOnce(mailReported_, QStringLiteral("The mail log server %1:%2 cannot be reached; errors are mailed once "
                                                 "it can.").arg(settings_.Dropbay, port));
        return false;
    }
    QString refused;
    const QString subject = QStringLiteral("%1: %2 error(s) logged").arg(kProduct).arg(lines.size());
    const bool sent = client.SendMessage(QString(), QString(), SystemAddress(), settings_.SMTPSendTo, subject,
                                         lines.join(kCRLF) + kCRLF, kProduct, &refused);
    client.Disconnect();
    if (!sent) {
        ReportOnce(mailReported_, QStringLiteral("The mail log server %1:%2 did not take the mail to %3 (%4); it is "
                                                 "tried again later.")
                                      .arg(settings_.Dropbay, port, settings_.SMTPSendTo,
                                           client.LastRefusal(true) + client.LastRefusal(false)));
        return false;
    }
    return true;
}

bool ErrorTargets::WriteSms(const QString& first, int count)
{
    // One message, so that a burst of errors costs one SMS.
    QString text = first;
    if (count > 1)
        text = QStringLiteral("(+%1 more) ").arg(count - 1) + text;
    // Cut last, so the product name and the count survive and only the end of the message is lost.
    // "TesselServer: " takes 14 characters and "(+7 more) " takes 10, which leaves 136 of the 160
    // for the error.
    text = (kProduct + QStringLiteral(": ") + text).left(kSmsLength);
    try {
        DataHandler data;
        // The queue item and its accounting entry below carry the same id, character set and
        // sender.
        const QString id = modUtils::CreateGUIDString();
        const QString charset = modUtils::GetDefaultCharSet();
        const QString from = SystemAddress();
        if (!data.WriteSMSItem(QString(), kProduct, id, charset, from, kProduct, settings_.SMSAddress, QString(), text,
                               QStringLiteral("O"), QString(), QStringLiteral("0"), QString(), QString())) {
            ReportOnce(smsReported_, QStringLiteral("The error SMS to %1 cannot be queued; it is tried again later.")
                                         .arg(settings_.SMSAddress));
            return false;
        }
        // Its cost is accounted like any other SMS; a failed entry there
        // does not send the message twice.
        QString network;
        modNetworks::GetNetwork(data, settings_.SMSAddress, network);
        QString cost;
        data.WriteTransLog(QString(), id, charset, from, kProduct, settings_.SMSAddress, QString(), QString(), text,
                           QStringLiteral("O"), network, cost, QStringLiteral("0"), QStringLiteral("0"), QString(),
                           QString(), QStringLiteral("0"));
        // Only after the item has been queued, so that the woken program can find it.
        wake::notify(wake::Program::Transport);
        return true;
    } catch (const ComError& error) {
        ReportOnce(smsReported_, QStringLiteral("The error SMS to %1 cannot be queued (%2); it is tried again later.")
                                     .arg(settings_.SMSAddress, error.description()));
        return false;
    }
}

} // namespace tessel::logging
