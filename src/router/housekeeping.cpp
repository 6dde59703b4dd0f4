/*
 * Works through the dead items and stale segment sets of the gateway database, and separately
 * starts the event-log purge. ProcessDeadItems first claims the turn, then lets Run make its
 * passes in order: counts for the administrator, failed gateway items, failed SMS, and last the
 * old segment sets, which ForceStaleSets joins. Mail to people goes through WriteNotice, which
 * stores an outbound item and wakes the mail gateway. Where a notice is due for a dead item, the
 * item is removed only after that notice has been stored. Database errors end the current run and
 * are reported through log_.
 */
#include "router/housekeeping.h"

#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "common/text/utils.h"
#include "platform/com/comerror.h"
#include "platform/wake/wakeup.h"
#include "router/logsources.h"
#include "router/routersettings.h"
#include "common/segments/reassembly.h"

#include <QDateTime>

namespace tessel::router {

namespace {

// Run also compares the Source of a dead SMS with this text, so changing it changes which items
// are treated as the product's own.
const QString kProduct = QStringLiteral("TesselServer");
const QString kProductName = QStringLiteral("Tessel:Server");
const QString kCRLF = QStringLiteral("\r\n");
const QString kDashes = QStringLiteral("---");
const QString kNoReply = QStringLiteral(
    "Note: Please do not reply to this message since it has been sent from an unattended mailbox. ");

QString Text(const RecordSetPtr& rs, const char* field)
{
    return rs->Field(QString::fromLatin1(field)).toString();
}

QString CountBody(int count, const QString& queue)
{
    return QStringLiteral("There are currently %1 dead item(s) in the %2 queue.").arg(count).arg(queue);
}

QString UndeliverableBody(const QString& quoted, const QString& recipients, bool segmentNote)
{
    QString body = kProductName + QStringLiteral(" was unable to send the following message:") + kCRLF + kCRLF
                   + QStringLiteral("---QUOTE---") + kCRLF + quoted + kCRLF + QStringLiteral("--UNQUOTE--") + kCRLF
                   + kCRLF + QStringLiteral("Intended recipient(s): ") + recipients + kCRLF;
    if (segmentNote)
        body += kCRLF + QStringLiteral("Please note: This failed message was a part of a multiple segment sequence "
                                       "(concatenated message).");
    return body + kCRLF + kCRLF + kDashes + kCRLF + kNoReply;
}

} // namespace

// The lock's messages reach the same log under the Router's source. The callback uses log_, which
// the class declares before turn_, so that it is built first and destroyed last.
Housekeeping::Housekeeping(Log log, QObject* parent)
    : QObject(parent), log_(std::move(log)),
      turn_(GatewayLock::Service::Housekeeping, QStringLiteral("Router's housekeeping"),
            QStringLiteral("The Router's housekeeping"),
            [this](qint32 type, const QString& message) { log_(type, kRouter, message); })
{
}

QString Housekeeping::UnattendedAddress()
{
    bool authDomainUnused = false;
    return QStringLiteral("unattended@") + modUtils::GetDomainName(authDomainUnused);
}

// True means that the notice is stored, not that it has been mailed. Run relies on this when it
// removes a dead item: after false the item stays and is tried again in a later run.
bool Housekeeping::WriteNotice(DataHandler& data, const QString& to, const QString& subject, const QString& body)
{
    QString messageId = modUtils::CreateGUIDString();
    QString content = modUtils::GetDefaultCharSet();
    QString subjectText = subject;
    QString bodyText = body;
    if (!data.WriteGWItem(modUtils::FormatRFC822Date(QString()), kProduct, messageId, content, UnattendedAddress(),
                          kProduct, to, subjectText, bodyText, QStringLiteral("O"), QString(), QStringLiteral("0")))
        return false;
    // Comes after the write, so that the woken gateway has an item to find.
    wake::notify(wake::Program::MailGateway);
    return true;
}

void Housekeeping::ProcessDeadItems()
{
    // Another installation on the same database sends these notices.
    if (!turn_.MayClaim())
        return;
    DataHandler data;
    // Connected before Run starts, so that what the data layer reports during the passes is
    // logged.
    connect(&data, &DataHandler::EventLog, this,
            [this](const QString&, int type, const QString& source, const QString& message) {
                log_(type, source, message);
            });
    try {
        Run(data);
    } catch (const ComError& e) {
        // An error in one pass also skips the passes after it until the next run. ObjectClosed
        // ends the run in the same way, but without a log line.
        if (e.number() != error::ObjectClosed)
            log_(3, kController, QStringLiteral("%1: %2. %3").arg(e.source()).arg(e.number()).arg(e.description()));
    }
}

void Housekeeping::Run(DataHandler& data)
{
    const QString sysAdmin = ReadSetting(QStringLiteral("SysAdmin"), QString()).trimmed();
    // Both an address and the setting are needed. With an address, a stored "0" gives false, while
    // "1" or a text that is no number gives true.
    const bool adminNotices =
        !sysAdmin.isEmpty() && DeadMessageNoticesOn(ReadSetting(QStringLiteral("DeadMsgNotify"), QStringLiteral("1")));
    const QString unattended = UnattendedAddress();

    // Counts for the administrator; the items stay.
    struct CountStep {
        bool sms;
        const char* direction;
        const char* queue;
    } counts[] = {{false, "O", "Outbound Gateway"}, {true, "I", "Inbound SMS"}};
    // These are the two directions that the later passes do not touch. Nothing is removed, so the
    // same items are counted and reported again in the next run, and a notice that could not be
    // stored needs no handling. With notices off, the log line is left out as well.
    for (const CountStep& step : counts) {
        RecordSetPtr rs;
        QString direction = QString::fromLatin1(step.direction);
        const bool ok = step.sms ? data.GetDeadSMSItems(rs, direction) : data.GetDeadGWItems(rs, direction);
        if (!ok || !rs || rs->RecordCount() <= 0 || !adminNotices)
            continue;
        const QString sentence = CountBody(rs->RecordCount(), QString::fromLatin1(step.queue));
        log_(4, kRouter, sentence);
        WriteNotice(data, sysAdmin, QStringLiteral("Undeliverable messages"),
                    sentence + kCRLF + kCRLF + kDashes + kCRLF + kNoReply);
    }

    // Users' mail that failed to go out as SMS: a notice to its sender, then
    // the item goes.
    {
        RecordSetPtr rs;
        QString direction = QStringLiteral("I");
        if (data.GetDeadGWItems(rs, direction) && rs && rs->RecordCount() > 0) {
            for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
                const QString subject = Text(rs, "Subject");
                // An empty subject would otherwise put a blank line at the top of the quoted text.
                const QString quoted = subject.isEmpty() ? Text(rs, "Body") : subject + kCRLF + Text(rs, "Body");
                if (WriteNotice(data, Text(rs, "FromAddress"), QStringLiteral("Undeliverable SMS message"),
                                UndeliverableBody(quoted, Text(rs, "ToAddress"), false)))
                    data.RemoveGWItem(Text(rs, "GWQID"));
            }
        }
    }

    // SMS that failed to go out: a notice to the sender, the log status 20,
    // and the item goes. Items with no one to tell (sent from the unattended
    // address, or without a sender) only get their log status and go too, so
    // that they are not counted again every hour.
    {
        RecordSetPtr rs;
        QString direction = QStringLiteral("O");
        if (data.GetDeadSMSItems(rs, direction) && rs && rs->RecordCount() > 0) {
            for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
                const QString from = Text(rs, "FromAddress");
                // Stays empty when there is no one to tell, either because the sender is the
                // unattended address or because there is no sender. The steps below use that to
                // skip the notice and to log the removal instead.
                QString recipient;
                bool note = false;
                if (from != unattended) {
                    QString quoted = Text(rs, "Body");
                    // A body with this marker is not quoted; the subject stands in for it, and the
                    // notice gains the sentence about a multiple segment sequence.
                    if (quoted.contains(QStringLiteral("/enc:raw/"))) {
                        quoted = QStringLiteral("Subject: ") + Text(rs, "Subject");
                        note = true;
                    }
                    // Takes out the five characters of the first marker and leaves the text around
                    // them: "/smf:Hello" is quoted as "Hello".
                    const qsizetype marker = quoted.indexOf(QStringLiteral("/smf:"));
                    if (marker >= 0)
                        quoted.remove(marker, 5);
                    // For the product's own items the notice goes to the unattended address, even
                    // if the item names another sender or none.
                    recipient = Text(rs, "Source") == kProduct ? unattended : from;
                    if (!recipient.isEmpty()) {
                        if (!WriteNotice(data, recipient, QStringLiteral("Undeliverable SMS message"),
                                         UndeliverableBody(quoted, Text(rs, "ToAddress"), note)))
                            continue; // kept for the next run
                    }
                }
                // Reached when the notice is stored or there is no one to tell. The log entry is
                // found by message ID and recipient together, so one recipient's failure is
                // recorded under that recipient's address.
                data.SetTLItemStatus(QString(), QStringLiteral("O"), QStringLiteral("20"), Text(rs, "MessageID"),
                                     Text(rs, "ToAddress"));
                data.RemoveSMSItem(Text(rs, "SMSQID"));
                if (recipient.isEmpty())
                    log_(5, kRouter, QStringLiteral("The dead SMS message %1 from '%2' has been removed; it had no "
                                                    "sender to notify.").arg(Text(rs, "SMSQID"), from));
            }
        }
    }

    // Segment sets that have waited six hours: the administrator is told when
    // they will be forced.
    {
        RecordSetPtr rs;
        QString direction = QStringLiteral("I");
        // Leaving here also skips ForceStaleSets, which loses nothing: a set that has waited 720
        // minutes has also waited 360, so without any of the latter there is none to force.
        if (!data.GetStaleSMSSegments(rs, direction, QStringLiteral("360")) || !rs || rs->RecordCount() <= 0)
            return;
        if (adminNotices) {
            rs->MoveFirst();
            const QDateTime received = rs->Field(QStringLiteral("DTReceived")).toDateTime();
            // The 720 minutes must match those in ForceStaleSets, or the notice promises a wrong
            // time. A first row received at 08:15:00 gives 20:15:00 on the same day.
            const QString forceTime = received.addSecs(720 * 60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            WriteNotice(data, sysAdmin, QStringLiteral("Stale SMS segments found"),
                        QStringLiteral("There are currently %1 stale SMS segment item(s) in the SMS Queue.")
                                .arg(rs->RecordCount())
                            + kCRLF + kCRLF + kProductName
                            + QStringLiteral(" will force segment re-assembly if the required missing segments are not "
                                             "received by ")
                            + forceTime + QStringLiteral("."));
        }
    }
    // Runs whether or not the administrator gets notices; the settings above govern the mail, not
    // the joining.
    ForceStaleSets(data);
}

void Housekeeping::ForceStaleSets(DataHandler& data)
{
    // Every set older than twelve hours, not only the oldest one; each join
    // is a transaction of its own.
    const int joined = segments::ForceStaleSegmentSets(data, 720);
    // With nothing joined there is no new work for the rules host, so it is not woken and nothing
    // is logged.
    if (joined > 0) {
        wake::notify(wake::Program::RulesHost);
        log_(5, kRouter, QStringLiteral("%1 stale SMS segment set(s) have been re-assembled.").arg(joined));
    }
}

// Does not claim turn_, so unlike the dead items the purge does not depend on which installation
// holds the lock. The setting acts here as a switch: 0, the default, leaves the event log alone,
// and any other number, a negative one included, calls PurgeELI without passing the value on.
void Housekeeping::PurgeEventLog()
{
    const QString text = ReadSetting(QStringLiteral("PurgeELI"), QStringLiteral("0")).trimmed();
    bool ok = false;
    const int purge = text.toInt(&ok);
    // An empty text or a number too large for an int fails here too, and is logged rather than
    // taken as 0.
    if (!ok) {
        log_(3, kController, QStringLiteral("Router: 13. The setting PurgeELI holds \"%1\", which is not a number").arg(text));
        return;
    }
    if (purge == 0)
        return;
    try {
        // Built inside the try, so that a ComError raised while it is set up is logged like one
        // from the purge itself.
        DataHandler data;
        data.PurgeELI();
    } catch (const ComError& e) {
        log_(3, kController, QStringLiteral("%1: %2. %3").arg(e.source()).arg(e.number()).arg(e.description()));
    }
}

} // namespace tessel::router
