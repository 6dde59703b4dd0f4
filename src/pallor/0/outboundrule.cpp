#include "pallor/0/outboundrule.h"

#include "common/data/datahandler.h"
#include "common/data/networklookup.h"
#include "common/text/utils.h"
#include "pallor/0/smstext.h"
#include "pallor/contract/stringtable.h"

namespace tessel::pallor0 {

namespace {

using strings::kCRLF;

QString localPartOf(const QString& text)
{
    return text.left(text.indexOf(QLatin1Char('@')));
}

// A recipient taken as a number must be digits after an optional "+".
bool isMobileNumber(const QString& text)
{
    const QString digits = text.startsWith(QLatin1Char('+')) ? text.mid(1) : text;
    if (digits.isEmpty())
        return false;
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString appendToList(QString& list, const QString& item)
{
    if (!list.isEmpty())
        list += QLatin1Char(';');
    return list + item;
}

bool isKnownContent(const QString& content)
{
    return content == QStringLiteral("iso-8859-1") || content == QStringLiteral("Windows-1252") ||
           content == QStringLiteral("Unicode");
}

QString closingNote()
{
    return kCRLF + kCRLF + strings::kNoteRule + kCRLF + strings::kUnattendedNote;
}

} // namespace

OutboundRule::OutboundRule()
    : RuleFrame({QStringLiteral("Email-2-SMS"), QStringLiteral("E-mail to SMS rules handler"),
                 QStringLiteral("Pallor0"), OutboundSettingsForm::kCaption, true, false})
{
}

void OutboundRule::LoadSettings()
{
    settings_ = OutboundRuleSettings::Load();
}

bool OutboundRule::IsSystemItem(const RuleMessage& Fields) const
{
    return Fields.TextOrEmpty(QStringLiteral("FromAddress")) == settings_.UnattendedAddress &&
           Fields.TextOrEmpty(QStringLiteral("Source")) == strings::kProductWord;
}

void OutboundRule::Process(RuleMessage& Fields, bool& Remove, bool& Exceptions, bool& HaltProc, qint32&,
                           bool&)
{
    // 1. With nobody to send to, the mail is refused as a whole; it leaves
    // the queue once its sender has the notice. A directory that does not
    // answer throws from the count and keeps the mail for the next pass.
    if (Book().SMSUserCount() == 0 && settings_.AuthSMSUsers) {
        AddException(10, QStringLiteral("The SMS address book is empty"), 4, QString());
        Remove = SendRejectionNotice(Fields.Text(QStringLiteral("Content")), Fields.Text(QStringLiteral("FromName")),
                                     Fields.Text(QStringLiteral("FromAddress")),
                                     Fields.Text(QStringLiteral("DTReceived")), QString(),
                                     Fields.Text(QStringLiteral("ToAddress")), Fields.Text(QStringLiteral("Subject")),
                                     Fields.Text(QStringLiteral("Body")),
                                     QStringLiteral("The SMS address book is empty"),
                                     QStringLiteral("Please contact your Systems Administrator"));
        Exceptions = HasExceptions();
        return;
    }

    // 2. The sender.
    const QString fromAddress = Fields.Text(QStringLiteral("FromAddress"));
    const bool systemItem = IsSystemItem(Fields);
    QString senderName;
    QString senderDepartment;
    const bool knownSender = Book().LookupEmailUser(fromAddress, senderName, senderDepartment);
    if (settings_.AuthEMailUsers && !knownSender && !systemItem) {
        AddException(21,
                     QStringLiteral("Unauthorised e-mail received from: '") + fromAddress +
                         QStringLiteral("'. Message has been deleted"),
                     4, QString());
        Remove = SendRejectionNotice(Fields.Text(QStringLiteral("Content")), Fields.Text(QStringLiteral("FromName")),
                                     fromAddress, Fields.Text(QStringLiteral("DTReceived")), QString(),
                                     Fields.Text(QStringLiteral("ToAddress")), Fields.Text(QStringLiteral("Subject")),
                                     Fields.Text(QStringLiteral("Body")), QStringLiteral("Unauthorised Access"),
                                     QStringLiteral("You are not authorised to send messages through this server"));
        HaltProc = true;
        Exceptions = HasExceptions();
        return;
    }

    // 3. The text, the same for every recipient.
    const QString toAddress = Fields.Text(QStringLiteral("ToAddress"));
    const QStringList targets = toAddress.isEmpty() ? QStringList() : toAddress.split(QLatin1Char(';'));
    QString formattedText = StripDirectives(FormatMessage(settings_, fromAddress, Fields.Text(QStringLiteral("FromName")),
                                                          Fields.Text(QStringLiteral("Subject")),
                                                          Fields.Text(QStringLiteral("Body"))));
    QString previewText;
    bool tooLong = false;
    if (!systemItem)
        tooLong = AppendFooterDirective(settings_, formattedText, previewText);

    // 4. The recipients. Their SMSes and log entries wait in `pending` and
    // leave together (one exchange with the server for many recipients), before
    // any other write, so the database sees the writes in the order made.
    QString failedTargets;
    std::vector<PendingStore> pending;
    const auto flush = [&] { StorePending(pending, targets, failedTargets); };
    qsizetype index = 0;
    try {
        for (; index < targets.size(); ++index) {
            const QString& target = targets[index];
            QString messageId = modUtils::CreateGUIDString();
            QString targetMobile;
            QString targetName;
            QString reason;
            QString detail;
            bool served = false;

            if (target == settings_.UnattendedAddress && settings_.UnattendedToSA) {
                flush();
                if (ForwardUnattended(Fields))
                    continue;
                failedTargets = appendToList(failedTargets, target);
                continue;
            }

            QString key = target;
            QString department;
            bool found = Book().LookupSMSUser(key, targetMobile, targetName, department);
            if (!found) {
                if (settings_.AuthSMSUsers) {
                    reason = QStringLiteral("Unknown User");
                    detail = QStringLiteral("User '") + target +
                             QStringLiteral("' is not listed or does not have a valid mobile number in the SMS "
                                            "address book");
                } else {
                    targetMobile = localPartOf(target);
                    if (!isMobileNumber(targetMobile)) {
                        reason = QStringLiteral("Invalid Destination");
                        detail = QStringLiteral("Target address: '") + targetMobile +
                                 QStringLiteral("' is not listed in the SMS address book and/or is not a valid "
                                                "mobile number");
                    } else {
                        if (targetMobile.startsWith(QLatin1Char('+')))
                            targetMobile.remove(0, 1);
                        if (targetName.isEmpty()) {
                            QString noAddress;
                            QString noDepartment;
                            Book().LookupSMSUser(noAddress, targetMobile, targetName, noDepartment);
                        }
                        found = true;
                    }
                }
            }
            if (found && targetMobile.isEmpty()) {
                reason = QStringLiteral("Unknown User");
                detail = QStringLiteral("User '") + target +
                         QStringLiteral("' does not have a valid mobile number in the SMS address book");
            }

            if (reason.isEmpty()) {
                // 4.6: the SMS before its log entry; a recipient whose SMS
                // could not be queued is kept for a later pass. A broadcast
                // alias gives every member's number: each gets an SMS and a
                // log entry of its own, since a modem sends to one number at
                // a time.
                if (Fields.Text(QStringLiteral("FromName")).isEmpty())
                    Fields.SetValue(QStringLiteral("FromName"), senderName);
                const QString content = Fields.Text(QStringLiteral("Content"));
                const QString fromName = Fields.Text(QStringLiteral("FromName"));
                const QStringList numbers = targetMobile.split(QLatin1Char(';'), Qt::SkipEmptyParts);
                for (qsizetype n = 0; n < numbers.size(); ++n) {
                    const QString& number = numbers[n];
                    const QString id = n == 0 ? messageId : modUtils::CreateGUIDString();
                    QString networkName;
                    modNetworks::GetNetwork(Data(), number, networkName);
                    // The SMS and its log entry leave together; the entry
                    // is written only after its SMS, and a failing entry
                    // is undone alone and leaves the SMS queued.
                    QString cost;
                    PendingStore store{index, n, numbers, {}};
                    store.writes.push_back(Data().PlanWriteSMSItem(
                        QString(), Fields.Text(QStringLiteral("Source")), id, content, fromAddress, fromName, number,
                        QString(), formattedText, QStringLiteral("O"), QString(), QStringLiteral("0"), QString(),
                        QString()));
                    if (std::optional<DataHandler::PlannedWrite> logged = Data().PlanWriteTransLog(
                            QString(), id, content, fromAddress, fromName, number, targetName,
                            Fields.Text(QStringLiteral("Subject")), Fields.Text(QStringLiteral("Body")),
                            QStringLiteral("O"), networkName, cost, QStringLiteral("0"), QStringLiteral("0"),
                            senderDepartment, QString(), QStringLiteral("0")))
                        store.writes.push_back(std::move(*logged));
                    pending.push_back(std::move(store));
                }
                // Served or kept once its stores have run.
                served = !numbers.isEmpty();
            } else {
                flush();
                AddException(0, reason + QStringLiteral(". ") + detail + QStringLiteral(". Originator: ") + fromAddress,
                             4, QString());
                served = SendRejectionNotice(Fields.Text(QStringLiteral("Content")),
                                             Fields.Text(QStringLiteral("FromName")), fromAddress,
                                             Fields.Text(QStringLiteral("DTReceived")), QString(), target,
                                             Fields.Text(QStringLiteral("Subject")), Fields.Text(QStringLiteral("Body")),
                                             reason, detail);
            }
            if (!served)
                failedTargets = appendToList(failedTargets, target);
        }
        flush();
    } catch (...) {
        // The recipients served so far leave the item, so that the next pass
        // does not send them again; those whose stores did not run stay.
        try {
            flush();
        } catch (...) {
            // The failure that ended the loop is the one passed on; the
            // recipients not stored stay in the item below.
        }
        for (size_t p = 0; p < pending.size(); ++p) {
            const PendingStore& store = pending[p];
            if (p > 0 && pending[p - 1].target == store.target)
                continue;
            KeepUnstored(store, targets, failedTargets);
        }
        QString remaining = failedTargets;
        for (qsizetype rest = index; rest < targets.size(); ++rest)
            remaining = appendToList(remaining, targets[rest]);
        if (index > 0 && !remaining.isEmpty())
            Data().UpdateGWToAddress(Fields.TextOrEmpty(QStringLiteral("GWQID")), remaining);
        throw;
    }

    // 5. The end. The too-long notice goes once per message, not again on
    // the passes that serve the recipients kept for later.
    Exceptions = HasExceptions();
    const QString itemKey = Fields.TextOrEmpty(QStringLiteral("GWQID"));
    const auto noticed = tooLongNoticed_.constFind(itemKey);
    const bool alreadyNoticed = noticed != tooLongNoticed_.constEnd() && *noticed == toAddress;
    bool noticeSent = alreadyNoticed;
    if (tooLong && settings_.NotifyMsgTooLong && !alreadyNoticed)
        noticeSent = SendTooLongNotice(Fields.Text(QStringLiteral("FromName")), fromAddress,
                                       Fields.Text(QStringLiteral("DTReceived")), QString(), toAddress,
                                       Fields.Text(QStringLiteral("Subject")), Fields.Text(QStringLiteral("Body")),
                                       previewText);
    if (!failedTargets.isEmpty()) {
        Data().UpdateGWToAddress(Fields.Text(QStringLiteral("GWQID")), failedTargets);
        Fields.SetValue(QStringLiteral("ToAddress"), failedTargets);
        // After a data failure the host undoes the item, a notice sent now
        // with it: the next pass owes it still.
        if (noticeSent && !itemKey.isEmpty() && !HasDataFailure())
            tooLongNoticed_.insert(itemKey, failedTargets);
    } else {
        Remove = true;
        tooLongNoticed_.remove(itemKey);
    }
    Exceptions = HasExceptions();
}

void OutboundRule::KeepUnstored(const PendingStore& store, const QStringList& targets, QString& failedTargets)
{
    if (store.number == 0) {
        failedTargets = appendToList(failedTargets, targets[store.target]);
        return;
    }
    for (qsizetype rest = store.number; rest < store.numbers.size(); ++rest)
        failedTargets = appendToList(failedTargets, store.numbers[rest]);
}

void OutboundRule::StorePending(std::vector<PendingStore>& pending, const QStringList& targets,
                                QString& failedTargets)
{
    while (!pending.empty()) {
        std::vector<std::vector<DataHandler::PlannedWrite>> groups;
        groups.reserve(pending.size());
        for (PendingStore& store : pending)
            groups.push_back(std::move(store.writes));
        std::vector<std::vector<bool>> done;
        const size_t ran = Data().RunWriteGroups(groups, done);
        size_t next = ran;
        if (ran > 0 && !done[ran - 1].front()) {
            // The SMS was not queued: the recipient waits for a later pass,
            // and so do the members of its alias after it, under their own
            // numbers; the members queued already are served.
            const PendingStore& failed = pending[ran - 1];
            AddException(30, QStringLiteral("Database error while commiting to the SMS/TransLog Queue"), 3,
                         QString());
            KeepUnstored(failed, targets, failedTargets);
            while (next < pending.size() && pending[next].target == failed.target)
                ++next;
        }
        // The groups that did not run keep their writes for the next round.
        for (size_t g = next; g < pending.size(); ++g)
            pending[g].writes = std::move(groups[g]);
        pending.erase(pending.begin(), pending.begin() + qsizetype(next));
    }
}

bool OutboundRule::SenderHasMailbox(const QString& FromAddress)
{
    // Also when the gateway relays outbound mail: the sender is only what the
    // client claimed, and a notice quotes its mail, so a notice to an address
    // outside the book would carry anyone's text to anywhere.
    QString name;
    QString department;
    return Book().LookupEmailUser(FromAddress, name, department);
}

bool OutboundRule::WriteNotice(const QString& DTReceived, const QString& Source, QString Content,
                               const QString& ToAddress, QString Subject, QString Body)
{
    QString messageId = modUtils::CreateGUIDString();
    return Data().WriteGWItem(DTReceived, Source, messageId, Content, settings_.UnattendedAddress,
                              strings::kProductWord, ToAddress, Subject, Body, QStringLiteral("O"), QString(),
                              QStringLiteral("0"));
}

bool OutboundRule::SendRejectionNotice(QString Content, const QString& FromName, const QString& FromAddress,
                                       const QString& DTReceived, const QString& ToName, const QString& ToAddress,
                                       const QString& Subject, const QString& Body, const QString& Reason,
                                       const QString& Detail)
{
    if (!settings_.NotifyMsgRejected)
        return true;
    // A sender without an address (a bounce) cannot be told anything.
    if (FromAddress.isEmpty())
        return true;
    if (!SenderHasMailbox(FromAddress)) {
        AddException(22,
                     QStringLiteral("Unable to send a notification message to '") + FromAddress +
                         QStringLiteral("'. No POP3 account enabled for this user. Content: [") + Reason +
                         QStringLiteral("]"),
                     4, QString());
        return true;
    }
    if (ToAddress == settings_.UnattendedAddress)
        return true;
    QString quotedTo = ToAddress;
    const QString text =
        QStringLiteral("Your message did not reach the intended recipient for the following reason: ") +
        Reason.toUpper() + QStringLiteral(".") + kCRLF + Detail + QStringLiteral(".") +
        modUtils::BuildOriginalMessage(FromName, FromAddress, DTReceived, ToName, quotedTo, Subject, Body) +
        closingNote();
    if (!isKnownContent(Content))
        Content = modUtils::GetDefaultCharSet();
    return WriteNotice(modUtils::FormatRFC822Date(QString()), strings::kProductWord, Content, FromAddress,
                       QStringLiteral("Undeliverable: ") + Subject, text);
}

bool OutboundRule::SendTooLongNotice(const QString& FromName, const QString& FromAddress, const QString& DTReceived,
                                     const QString& ToName, const QString& ToAddress, const QString& Subject,
                                     const QString& Body, const QString& SentText)
{
    if (FromAddress == settings_.UnattendedAddress || ToAddress == settings_.UnattendedAddress)
        return false;
    if (FromAddress.isEmpty() || !SenderHasMailbox(FromAddress))
        return true;
    QString quotedTo = ToAddress;
    const QString text =
        QStringLiteral("Your message has been received by ") + strings::kProductName + QStringLiteral(".") + kCRLF +
        kCRLF + QStringLiteral("However, the total number of characters your message contains ") +
        QStringLiteral("has exceeded the maximum defined SMS message length of ") +
        QString::number(settings_.MaxCharLimit) + QStringLiteral(" characters. ") + kCRLF +
        QStringLiteral("Your message may have been truncated. At a minimum, the following text has been sent:") +
        kCRLF + kCRLF + QStringLiteral("---QUOTE---") + kCRLF + SentText + kCRLF + QStringLiteral("--UNQUOTE--") +
        modUtils::BuildOriginalMessage(FromName, FromAddress, DTReceived, ToName, quotedTo, Subject, Body) +
        closingNote();
    return WriteNotice(modUtils::FormatRFC822Date(QString()), strings::kProductWord, modUtils::GetDefaultCharSet(),
                       FromAddress, QStringLiteral("Message too long"), text);
}

bool OutboundRule::ForwardUnattended(const RuleMessage& Fields)
{
    // Nobody to forward to: the recipient counts as served.
    if (settings_.SysAdmin.isEmpty())
        return true;
    const QString text = strings::kProductName +
                         QStringLiteral(" has forwarded you the following message from the unattended mailbox:") +
                         kCRLF + kCRLF + QStringLiteral("From: ") + Fields.Text(QStringLiteral("FromName")) +
                         QStringLiteral(" [") + Fields.Text(QStringLiteral("FromAddress")) + QStringLiteral("]") +
                         kCRLF + QStringLiteral("To: ") + Fields.Text(QStringLiteral("ToAddress")) + kCRLF +
                         QStringLiteral("Subject: ") + Fields.Text(QStringLiteral("Subject")) + kCRLF + kCRLF +
                         Fields.Text(QStringLiteral("Body")) + closingNote();
    QString content = Fields.Text(QStringLiteral("Content"));
    if (!isKnownContent(content))
        content = modUtils::GetDefaultCharSet();
    return WriteNotice(Fields.Text(QStringLiteral("DTReceived")), Fields.Text(QStringLiteral("Source")), content,
                       settings_.SysAdmin, QStringLiteral("Unattended message"), text);
}

} // namespace tessel::pallor0
