/*
 * Sends mails over one SMTP connection: Connect opens it and greets the server, SendMessage runs
 * one mail transaction and can be called repeatedly, and Disconnect says "Quit" and closes. The
 * commands go through controller_, whose last reply RefusedForGood reads to tell a final refusal
 * from a passing one. messageCount_ carries over between sends and decides whether a reset must
 * precede the next one. The failure texts and the permanent list describe the latest send and are
 * cleared when a new one begins. Exceptions caught in the three calls become a log entry and a
 * false result.
 */
#include "sendrel/sendrel.h"

#include "common/settings/reglib.h"
#include "common/text/mailheader.h"
#include "common/text/utils.h"
#include "platform/net/socketerrors.h"
#include "sendrel/smtpmessage.h"
#include "sendrel/winsockcontroller.h"

#include <QDateTime>
#include <QSet>
#include <QVariant>

namespace tessel {

namespace {

const QString kPart = QStringLiteral("Sendrel Class");
const QString kSource = QStringLiteral("Sendrel");
// The key under the local machine hive that holds OverrideDomain and OverrideDN.
const QString kPortwayKey = QStringLiteral("Software\\Quillon\\TesselServer\\Services\\Portway");

// The separator goes in only before a later entry, so "a" and then "b" give "a;b", the same form
// as msgTo, and the result can be split or sent again as a recipient list.
void appendEntry(QString& list, const QString& entry)
{
    if (!list.isEmpty())
        list += QLatin1Char(';');
    list += entry;
}

} // namespace

Sendrel::Sendrel(QObject* parent)
    : QObject(parent)
    , controller_(std::make_unique<sendrel::WinSockController>())
{
    // The controller's log lines take the same way out as our own, so the filter and the "SMTP
    // Client:" prefix apply to them too.
    connect(controller_.get(), &sendrel::WinSockController::EventLog, this,
            [this](int type, const QString& part, const QString& message) { WriteLog(type, part, message); });
}

// Defined here because the header only forward-declares WinSockController, and unique_ptr needs
// the complete type to delete it.
Sendrel::~Sendrel() = default;

void Sendrel::setTimeUnit(std::chrono::milliseconds unit)
{
    controller_->setTimeUnit(unit);
}

bool Sendrel::Connect(const QString& Host, const QString& Port)
{
    try {
        if (Host.isEmpty()) {
            WriteLog(1, kPart, QStringLiteral("SMTP client connection failed. No target IP address defined"));
            return false;
        }
        WriteLog(6, kPart, QStringLiteral("Opening connection with ") + Host + QLatin1Char(':') + Port);
        // Kept for the log lines of Disconnect, and replaced even when this attempt fails.
        host_ = Host;
        port_ = Port;
        // A new session has no earlier transaction, so its first message goes without "Rset".
        messageCount_ = 0;
        const quint16 port = net::PortNumber(Port, kSource);
        if (!controller_->Init() || !controller_->OpenConnection(Host, port)) {
            WriteLog(4, kPart, QStringLiteral("Unable to establish connection with ") + Host + QLatin1Char(':') + Port);
            return false;
        }
        // The greeting names the server we were given, as the carriers expect.
        return controller_->SendMessage(QStringLiteral("Helo ") + Host, QStringLiteral("Helo"));
    } catch (const std::exception& failure) {
        ReportError(failure);
        return false;
    }
}

// The order is fixed by SMTP: "Rset" if needed, "Mail From", one "Rcpt To" for each usable
// recipient, "Data", the text, and a single dot. A refused recipient doesn't stop the others. True
// therefore means that the message was accepted, not that everyone gets it: the caller must read
// FailureList on success too.
bool Sendrel::SendMessage(const QString& msgDateTime, const QString& Content, const QString& msgFrom,
                          const QString& msgTo, const QString& msgSubject, const QString& msgBody,
                          const QString& FriendlyName, QString* FailureList)
{
    QString ownList;
    // Without a caller's list a local one stands in, so the code below can append freely. A
    // caller's list isn't cleared first, so it should come in empty: old entries would be logged
    // as refused recipients of this message.
    QString& failures = FailureList ? *FailureList : ownList;
    const QStringList recipients = sendrel::SplitRecipients(msgTo);
    // Holds positions, not addresses, so that a recipient named twice is tracked once for each
    // place.
    QSet<qsizetype> reported; // recipients already in the failure list
    bool senderAccepted = false;

    // Whatever breaks a send off, no recipient that the server did not take
    // may go unreported: the host retries exactly those in the list.
    permanentFailures_.clear();
    finalRefusal_.clear();
    passingRefusal_.clear();
    // Before the sender is accepted no recipient was tried, so the whole msgTo becomes the list.
    // Afterwards only those not yet reported are added: with "a;b;c", b refused at "Rcpt To" and
    // then "Data" refused, the list reads "b;a;c". forGood applies to the entries added here; b
    // keeps the verdict of its own reply.
    const auto fail = [&](bool forGood) {
        if (!senderAccepted) {
            failures = msgTo;
            if (forGood)
                permanentFailures_ = msgTo;
        } else {
            for (qsizetype i = 0; i < recipients.size(); ++i) {
                if (reported.contains(i))
                    continue;
                appendEntry(failures, recipients.at(i));
                if (forGood)
                    appendEntry(permanentFailures_, recipients.at(i));
            }
        }
        WriteLog(4, kPart, QStringLiteral("Unable to send message to '") + msgTo + QLatin1Char('\''));
        return false;
    };

    try {
        WriteLog(6, kPart, QStringLiteral("Sending message to '") + msgTo + QLatin1Char('\''));
        // Counts accepted "Mail From" commands, not delivered messages. A send that broke off
        // after that point may have left its transaction open, and "Rset" drops it before the next
        // one starts.
        if (messageCount_ > 0)
            controller_->SendMessage(QStringLiteral("Rset"), QStringLiteral("Rset"));

        // The overridden address serves both the "Mail From" command and the From header, so the
        // two name the same sender.
        const QString sender = ApplySenderOverride(msgFrom, msgTo);
        // A line break would end the command in the middle of the address, and a bracket would
        // close it early. The same address would fail on every retry, hence the refusal for good.
        if (!sendrel::IsSafeAddress(sender)) {
            WriteLog(4, kPart,
                     QStringLiteral("Sender address '") + sendrel::PrintableAddress(sender) +
                         QStringLiteral("' refused: it holds a line break or an angle bracket"));
            finalRefusal_ = QStringLiteral("The sender address holds a line break or an angle bracket");
            return fail(true);
        }
        // An alphanumeric SMS sender's local part goes quoted, as in the header.
        if (!controller_->SendMessage(QStringLiteral("Mail From: ") + mailheader::AngleAddress(sender),
                                      QStringLiteral("Mail From:")))
            return fail(RefusedForGood());
        senderAccepted = true;
        ++messageCount_;

        for (qsizetype i = 0; i < recipients.size(); ++i) {
            const QString& recipient = recipients.at(i);
            bool accepted = false;
            // Stands for an address refused here without asking the server; a server's refusal
            // replaces it with the verdict of its reply.
            bool forGood = true;
            if (!sendrel::IsSafeAddress(recipient)) {
                WriteLog(4, kPart,
                         QStringLiteral("Recipient address '") + sendrel::PrintableAddress(recipient) +
                             QStringLiteral("' refused: it holds a line break or an angle bracket"));
                finalRefusal_ = QStringLiteral("The recipient address holds a line break or an angle bracket");
            } else {
                accepted = controller_->SendMessage(QStringLiteral("Rcpt To: <") + recipient + QLatin1Char('>'),
                                                    QStringLiteral("Rcpt To:"));
                // 251: taken, to be forwarded.
                accepted = accepted || controller_->ReceivedCode() == QLatin1String("251");
                if (!accepted)
                    forGood = RefusedForGood();
            }
            if (!accepted) {
                appendEntry(failures, recipient);
                if (forGood)
                    appendEntry(permanentFailures_, recipient);
                reported.insert(i);
            }
        }
        // Everyone is in the lists already, so fail adds no entry and only logs and returns false.
        // The verdicts given one by one stay as they are.
        if (!recipients.isEmpty() && reported.size() == recipients.size())
            return fail(false);

        bool authDomainUnused = false;
        sendrel::MessageFields fields;
        fields.date = msgDateTime.isEmpty() ? modUtils::FormatRFC822Date(QString()) : msgDateTime;
        fields.content = Content;
        fields.defaultCharSet = modUtils::GetDefaultCharSet();
        fields.sender = sender;
        // The To header names the whole list, including recipients just refused.
        fields.to = msgTo;
        fields.subject = msgSubject;
        fields.friendlyName = FriendlyName;
        fields.messageId = modUtils::CreateGUIDString() + QLatin1Char('@') + controller_->HostName() +
                           QLatin1Char('.') + modUtils::GetDomainName(authDomainUnused);
        fields.body = msgBody;
        // Built before "Data" is sent: if building throws, the server isn't left waiting for
        // message text.
        const QString text = sendrel::BuildMessage(fields);

        if (!controller_->SendMessage(QStringLiteral("Data"), QStringLiteral("Data")))
            return fail(RefusedForGood());
        // The lone dot ends the mail data. BuildMessage has doubled the dots that begin body
        // lines, so none of them can be taken for this one.
        if (!controller_->SendMessage(text, QStringLiteral("Message")) ||
            !controller_->SendMessage(QStringLiteral("."), QStringLiteral(".")))
            return fail(RefusedForGood());

        if (!failures.isEmpty())
            WriteLog(5, kPart,
                     QStringLiteral("Message received OK except for recipient(s) '") + failures + QLatin1Char('\''));
        else
            WriteLog(7, kPart, QStringLiteral("Message to '") + msgTo + QStringLiteral("' was received OK"));
        return true;
    } catch (const std::exception& failure) {
        // An exception says nothing final about a recipient, so those it adds to the list remain
        // open to a retry.
        ReportError(failure);
        return fail(false);
    }
}

bool Sendrel::IsConnected() const
{
    return controller_->IsConnected();
}

bool Sendrel::Disconnect()
{
    try {
        messageCount_ = 0;
        WriteLog(6, kPart, QStringLiteral("Closing connection to ") + host_ + QLatin1Char(':') + port_);
        // The result is ignored on purpose: the socket has to be closed even when the server no
        // longer answers.
        controller_->SendMessage(QStringLiteral("Quit"), QStringLiteral("Quit"));
        if (controller_->CloseConnection()) {
            WriteLog(7, kPart, QStringLiteral("Connection to:") + host_ + QLatin1Char(':') + port_ +
                                   QStringLiteral(" is closed"));
            return true;
        }
        return false;
    } catch (const std::exception& failure) {
        ReportError(failure);
        return false;
    }
}

// Reads the reply to the latest command, so call it before sending another. "550" stores the reply
// in finalRefusal_ and gives true; "451" stores it in passingRefusal_ and gives false. Any other
// code gives false and leaves both texts alone.
bool Sendrel::RefusedForGood()
{
    // Only a 5xx reply is final; 4xx, a time-out or a lost connection may
    // pass.
    const QString code = controller_->ReceivedCode();
    if (code.size() != 3 || !(code.at(0) == QLatin1Char('4') || code.at(0) == QLatin1Char('5')))
        return false;
    const bool forGood = code.at(0) == QLatin1Char('5');
    (forGood ? finalRefusal_ : passingRefusal_) = controller_->ReceivedReply().simplified();
    return forGood;
}

QString Sendrel::ApplySenderOverride(const QString& msgFrom, const QString& msgTo)
{
    if (mode_ == 0)
        return msgFrom;
    // The registry is read at the first send that needs it and the values are kept for the life of
    // the object; later changes to the settings take effect only with a new Sendrel.
    if (!overrideRead_) {
        overrideRead_ = true;
        overrideDomain_ = sendrel::SettingToBool(ReadOverrideSetting(QStringLiteral("OverrideDomain")));
        overrideDN_ = ReadOverrideSetting(QStringLiteral("OverrideDN"));
    }
    return sendrel::OverrideSender(msgFrom, msgTo, overrideDomain_, overrideDN_);
}

QString Sendrel::ReadOverrideSetting(const QString& name)
{
    const RegLib reg;
    QVariant value;
    const qint32 status =
        reg.ReadRegValue(RegHive::LocalMachine, kPortwayKey, name, RegValueType::String, QString(), value);
    // A setting that doesn't exist is an ordinary case and isn't logged. An empty OverrideDomain
    // reads as false, which leaves the sender unchanged.
    if (status != RegStatus::Success && status != RegStatus::NotFound)
        WriteLog(4, kPart,
                 QStringLiteral("Unable to read the setting %1 of the sender override (status %2); it counts as empty")
                     .arg(name)
                     .arg(status));
    return value.toString();
}

void Sendrel::WriteLog(int type, const QString& part, const QString& message)
{
    if (!net::PassesLogFilter(loggingMode_, type))
        return;
    emit EventLog(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), type,
                  QStringLiteral("SMTP Client: (") + part + QLatin1Char(')'), message);
}

void Sendrel::ReportError(const std::exception& failure)
{
    WriteLog(3, kPart, net::FailureReport(failure, kSource));
}

} // namespace tessel
