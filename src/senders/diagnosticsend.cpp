/*
 * Builds the text of a diagnostics message, stores it as an outbound queue item and reports that
 * it is queued. sendDiagnosticMessage fills one Outgoing from the model, lets smsText or emailText
 * make the text, and has writeSms or writeMail store it inside a batch. Only after the commit is
 * the delivering service woken and, with a Router link, the report sent through the host. Without
 * that link the report goes into the event log within the same batch.
 */
#include "senders/diagnosticsend.h"

#include "common/addressbook/addressbook.h"
#include "common/data/datahandler.h"
#include "common/data/networklookup.h"
#include "common/text/utils.h"
#include "platform/com/comerror.h"
#include "platform/data/sqldataaccess.h"
#include "platform/wake/wakeup.h"
#include "ui/product.h"
#include "ui/settingsread.h"

#include <QDateTime>

namespace tessel::senders {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString nowText() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString subject() { return QString::fromLatin1(kDiagnosticsSubject); }

// The name the address book has for the number; empty when it has none or
// cannot be read.
QString nameOfNumber(DataHandler& data, const QString& number)
{
    // The name only adorns the transaction log, so a failure here is caught and logged instead of
    // reaching sendDiagnosticMessage, where a ComError would call off the whole send.
    try {
        AddressBook book(data);
        book.SMSUserCount();
        QString email;
        QString mobile = number;
        QString name;
        QString department;
        return book.LookupSMSUser(email, mobile, name, department) ? name : QString();
    } catch (const ComError& failure) {
        qWarning("Diagnostics message: the address book could not be read (%s); the entry names no recipient.",
                 qPrintable(failure.description()));
        return QString();
    }
}

// The values both kinds of item share. The identifier and the time are set when the object is
// made, so the queue item and its log entry carry the same identifier, and the report shows when
// the send began.
struct Outgoing {
    QString address;
    QString messageId = modUtils::CreateGUIDString();
    QString from;
    QString content;
    QString now = nowText();
};

// The SMS item and its transaction-log entry; false when the queue refused it.
bool writeSms(DataHandler& data, const Outgoing& out, const QString& text)
{
    const QString toName = nameOfNumber(data, out.address);
    QString network;
    modNetworks::GetNetwork(data, out.address, network);
    // The queue item comes first: when it is refused, no transaction-log entry is written for a
    // message that does not exist.
    if (!data.WriteSMSItem(QString(), ui::productWord(), out.messageId, out.content, out.from, ui::productWord(),
                           out.address, QString(), text, QStringLiteral("O"), QString(), QStringLiteral("0")))
        return false;
    QString cost = QStringLiteral("0");
    data.WriteTransLog(QString(), out.messageId, out.content, out.from, ui::productWord(), out.address, toName,
                       subject(), text, QStringLiteral("O"), network, cost, QStringLiteral("0"), QStringLiteral("0"),
                       QString(), QString(), QStringLiteral("0"));
    return true;
}

bool writeMail(DataHandler& data, const Outgoing& out, const QString& text)
{
    QString messageId = out.messageId;
    QString content = out.content;
    QString mailSubject = subject();
    QString body = text;
    return data.WriteGWItem(modUtils::FormatRFC822Date(QString()), ui::productWord(), messageId, content, out.from,
                            ui::productWord(), out.address, mailSubject, body, QStringLiteral("O"), QString(),
                            QStringLiteral("0"));
}

} // namespace

QString smsText(const QString& message, const QString& footer)
{
    const QString directive = smsFooterDirective(footer);
    // The header stands in front, so the cut below takes characters from the end of the message.
    // With a limit of 160 and a directive of 25, header and message together keep 135.
    QString text = smsHeader() + message;
    // A directive longer than a whole SMS leaves the text as it is.
    const qsizetype room = kSmsLength - directive.size();
    // Without this test a negative room would empty the text, since truncate treats a negative
    // position as 0; the message would be lost and only the directive sent.
    if (room >= 0)
        text.truncate(room);
    return text + directive;
}

QString readSmsFooter()
{
    return ui::readRootText(QStringLiteral("SMSFooter"), QString(), QStringLiteral("Pallor\\BusObject_0\\Outbound"));
}

QString emailText(const QString& message, const QString& footer)
{
    return message + kCrLf + kCrLf + QStringLiteral("---") + kCrLf
        + QStringLiteral("Note: Please do not reply to this message since it has been sent from an unattended "
                         "mailbox. ")
        + footer;
}

QString reportText(const QString& address)
{
    return QStringLiteral("Diagnostics message queued for delivery. Target address: ") + address;
}

QString eventLogSource(const QString& logSource, bool remote)
{
    return remote ? logSource + QStringLiteral(":  (Remote)") : logSource + QLatin1Char(':');
}

bool sendDiagnosticMessage(const SenderModel& model, const SendContext& context)
{
    const bool sms = model.method() == Method::Sms;
    Outgoing out;
    out.address = model.address();
    bool authDomain = false;
    out.from = QStringLiteral("unattended@") + modUtils::GetDomainName(authDomain);
    // A sender without the Unicode choice gets the default character set, whatever content the
    // model holds.
    out.content = model.unicodeCapable() && model.content() == Content::Unicode ? QStringLiteral("Unicode")
                                                                                 : modUtils::GetDefaultCharSet();
    // The SMS footer comes from the model, which already counted it against the limit; the e-mail
    // footer has no such limit and is read at the moment of sending.
    const QString text = sms
        ? smsText(model.message(), model.smsFooter())
        : emailText(model.message(), ui::readRootText(QStringLiteral("EmailFooter"), QString(),
                                                      QStringLiteral("Pallor\\BusObject_0\\Inbound")));
    const QString report = reportText(out.address);
    try {
        DataHandler data;
        QString refusal;
        // The write calls return only true or false; the reason arrives as an EventLog signal, and
        // the latest one is kept for the warnings below.
        QObject::connect(&data, &DataHandler::EventLog,
                         [&refusal](const QString&, int, const QString&, const QString& message) { refusal = message; });
        // The item, its log entry and, without the Router, the report: one commit.
        DataBatch batch;
        // Leaving here skips the Commit, on which the promise that nothing was written depends.
        if (!(sms ? writeSms(data, out, text) : writeMail(data, out, text))) {
            qWarning("Diagnostics message to '%s' not queued: %s", qPrintable(out.address), qPrintable(refusal));
            return false;
        }
        // A report the event log refuses is only warned about; the message is still committed and
        // the function still returns true.
        if (!context.isConnected
            && !data.WriteEventLog(out.now, QStringLiteral("5"), eventLogSource(context.host.logSource, context.isRemote),
                                   report))
            qWarning("Diagnostics message to '%s': the event log did not take the report: %s", qPrintable(out.address),
                     qPrintable(refusal));
        // Must come before the wake-up, or the service could look into the queue before the item
        // is visible to it.
        batch.Commit();
    } catch (const ComError& failure) {
        qWarning("Diagnostics message to '%s' not queued: %s: %s", qPrintable(out.address),
                 qPrintable(failure.source()), qPrintable(failure.description()));
        return false;
    }
    // Stored: the service that delivers it need not wait for its next poll.
    wake::notify(sms ? wake::Program::Transport : wake::Program::MailGateway);
    // An empty sendLogEntry would throw when called, hence the second test. The source goes
    // without the colon that eventLogSource adds for the event log.
    if (context.isConnected && context.host.sendLogEntry)
        context.host.sendLogEntry(out.now, 5, context.host.logSource, report);
    return true;
}

} // namespace tessel::senders
