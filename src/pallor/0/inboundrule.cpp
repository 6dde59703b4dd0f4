/*
 * Routes one received SMS message to e-mail: a reply goes to the sender of the message it answers,
 * anything else to the address that opens its text. Process derives the sender, network and cost,
 * then hands over to RouteReply, RouteAddressed or Refuse, which share their working values
 * through Call. Remove is set at the end of a route, so a mail or notice that could not be written
 * leaves the item in place. Later parts of a long message are logged but bring no mail or notice
 * of their own.
 */
#include "pallor/0/inboundrule.h"

#include "common/data/datahandler.h"
#include "common/data/networklookup.h"
#include "common/text/utils.h"
#include "pallor/contract/stringtable.h"

#include <QDateTime>

#include <optional>

namespace tessel::pallor0 {

namespace {

using strings::kCRLF;

constexpr qsizetype kLongestBody = 32767;
const QString kRefused = QStringLiteral("Unable to route incoming SMS message. ");

// Without an @ indexOf gives -1, and left with a negative count returns the whole text, so a bare
// number passes through unchanged.
QString getLocalPart(const QString& text)
{
    return text.left(text.indexOf(QLatin1Char('@')));
}

// A field of a record set as text: Null as empty, dates in the system's
// format.
QString fieldText(const RecordSet& rows, const char* name)
{
    const QVariant value = rows.Field(QString::fromLatin1(name));
    if (!value.isValid() || value.isNull())
        return QString();
    // Without this branch toString would give the ISO form, with a T between date and time.
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return value.toString();
}

// Tab, carriage return and line feed count as control characters; the blank (32) does not.
bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 32 || c.unicode() == 127)
            return true;
    return false;
}

} // namespace

// The working values of one call.
struct InboundRule::Call {
    Call(RuleMessage& fields, bool& remove, bool& exceptions, bool& haltProc, qint32& errorNum)
        : Fields(fields), Remove(remove), Exceptions(exceptions), HaltProc(haltProc), ErrorNum(errorNum)
    {
    }

    // These refer to the parameters of Process, so a write here reaches its caller directly. A
    // Call must not outlive that Process call.
    RuleMessage& Fields;
    bool& Remove;
    bool& Exceptions;
    bool& HaltProc;
    qint32& ErrorNum;

    QString SenderNumber;
    // Key of the sent message this one answers. Process takes the reply route exactly when it is
    // not empty.
    QString ReplyReference;
    qint16 SenderNetworkID = 1;
    QString SenderNetworkName;
    QString MessageCost;
    QString SenderEmail;
    QString SenderName;
    QString SenderDepartment;
    // What follows the address word in the body; it becomes the text of the mail.
    QString TextAfterAddress;
    QString RefusalReason;
    QString RecipientAddress;
    QString RecipientName;
    RecordSetPtr SentTransaction;

    // NAME is a literal, looked up without a copy of it.
    template <qsizetype N>
    QString field(const char16_t (&name)[N]) const
    {
        // N counts the terminating zero, so u"Body" has N = 5 and gives 4 characters. The string
        // borrows the literal's memory, which lasts as long as the program.
        return Fields.TextOrEmpty(QString::fromRawData(reinterpret_cast<const QChar*>(name), N - 1));
    }
    // The part of a long message the item is; the rule never changes it.
    int segment() const
    {
        // Read once and kept. A missing or non-numeric Segment converts to 0, which is handled
        // like a message of one part.
        if (!Segment)
            Segment = field(u"Segment").trimmed().toInt();
        return *Segment;
    }

private:
    mutable std::optional<int> Segment;
};

// The parameters of one refusal.
struct InboundRule::Refusal {
    // Used twice: as the status of the log entry and as the number of the exception raised.
    qint32 Status = 22;
    QString LogType = QStringLiteral("3");
    QString MessageType = QStringLiteral("0");
    // False leaves the sender's name and department out of the log entry.
    bool SenderDetails = true;
    bool LogTargetField = true; // the item's ToAddress, or `LoggedTarget`
    QString LoggedTarget;
    QString LoggedToName;
    QString LoggedSubject;
    QString LoggedParent;
    // Empties the item's ToAddress before logging, unless it is a valid e-mail address.
    bool Clearing = false;
    // Description goes into the exception, Reason into the notices to the administrator and the
    // sender.
    QString Description;
    QString Reason;
    // A failed log entry ends the call (the item stays) instead of going on.
    bool StopOnLogFailure = false;
};

InboundRule::InboundRule()
    : RuleFrame({QStringLiteral("SMS-2-Email"), QStringLiteral("SMS to E-mail rules handler"),
                 QStringLiteral("Pallor0"), InboundSettingsForm::kCaption, true, true})
{
}

// Process and its helpers read settings_ as it stands and never load it themselves.
void InboundRule::LoadSettings()
{
    settings_ = InboundRuleSettings::Load();
}

// Both notices are sent from this address, and RouteReply compares against it to recognise an
// answer to a notice, so the two uses must build it alike.
QString InboundRule::UnattendedAddress() const
{
    return strings::kUnattendedLocal + settings_.DomainName;
}

bool InboundRule::IsNumeric(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    bool ok = false;
    trimmed.toDouble(&ok);
    return ok;
}

// Takes the text up to the first blank and returns it in lower case if it is a valid address, else
// returns an empty string. Rest is written only on success and only when there is a blank: an
// address followed by " hello there" sets it to "hello there", while an address alone leaves it as
// it was.
QString InboundRule::ExtractTargetAddress(const QString& Text, QString& Rest)
{
    if (Text.isEmpty())
        return QString();
    const qsizetype blank = Text.indexOf(QLatin1Char(' '));
    const QString firstWord = blank < 0 ? Text : Text.left(blank);
    // A word holding a line break or another control character is never an
    // address: it would carry into the mail's headers.
    if (hasControlCharacter(firstWord))
        return QString();
    QString word = firstWord.toLower();
    if (!modUtils::ValidateEmailAddress(word))
        return QString();
    if (blank >= 0)
        Rest = Text.mid(blank + 1);
    return word;
}

// An empty body stays empty and gets no footer.
QString InboundRule::AppendEmailFooter(const QString& Body, const QString& Footer)
{
    if (Body.isEmpty())
        return QString();
    QString result = Body + Footer;
    // Length is taken from the body, so the footer survives whole. With a footer of 100 characters
    // the body is cut to 32667, which makes 32767 together.
    if (result.size() >= kLongestBody)
        result = Body.left(kLongestBody - Footer.size()) + Footer;
    return result;
}

// Works through numbered steps and returns at the first one that settles the item. The order
// matters: sender and content are checked before the reply test, so a reply from an unauthorised
// sender is refused as well. Only the empty address book sets bAbort; a refusal reports through
// HaltProc.
void InboundRule::Process(RuleMessage& Fields, bool& Remove, bool& Exceptions, bool& HaltProc, qint32& ErrorNum,
                          bool& bAbort)
{
    Call call(Fields, Remove, Exceptions, HaltProc, ErrorNum);

    // 2. Address book.
    if (Book().SMSUserCount() == 0 && settings_.AuthSMSUsers) {
        // With authorisation on and no users, no sender could pass. Stopping here, without Refuse,
        // leaves the item unlogged and Remove untouched.
        AddException(10, QStringLiteral("The SMS address book is empty. Rules processing has halted."), 1, QString());
        bAbort = true;
        Exceptions = HasExceptions();
        return;
    }

    // 3. Derived values.
    call.SenderNumber = getLocalPart(call.field(u"FromAddress"));
    call.ReplyReference = getLocalPart(call.field(u"ToAddress"));
    // The network comes before the cost, because GetMessageCost takes the network's ID.
    call.SenderNetworkID = modNetworks::GetNetwork(Data(), call.SenderNumber, call.SenderNetworkName);
    call.MessageCost =
        modCosts::GetMessageCost(Data(), call.SenderNetworkID, call.field(u"DTReceived"), QStringLiteral("I"));

    // 4. A later part of a long message follows the transaction of an
    // earlier part. With the log off there is no transaction: nothing changes.
    if (call.segment() == 1) {
        // For this part ToAddress is the key of an earlier part's incoming log entry, not of a
        // sent message, so the reference derived above does not apply.
        call.ReplyReference.clear();
        RecordSetPtr earlier;
        if (Data().GetTransItem(call.field(u"ToAddress"), QStringLiteral("I"), earlier) && earlier &&
            earlier->IsOpen() && earlier->RecordCount() > 0) {
            // WriteSuccessLog stores a ParentID for replies only. If there is one, this part
            // becomes a reply to the same sent message; if not, it takes over the earlier part's
            // target and follows the addressed route.
            const QString parent = fieldText(*earlier, "ParentID");
            if (parent.trimmed().isEmpty())
                Fields.SetValue(QStringLiteral("ToAddress"), fieldText(*earlier, "ToAddress"));
            else
                call.ReplyReference = parent;
        }
    }

    // 5. The sender.
    const bool knownSender =
        Book().LookupSMSUser(call.SenderEmail, call.SenderNumber, call.SenderName, call.SenderDepartment);
    if (!knownSender && settings_.AuthSMSUsers) {
        Refusal refusal;
        refusal.Status = 21;
        // The lookup found nobody, so there are no sender details to log.
        refusal.SenderDetails = false;
        refusal.Clearing = true;
        refusal.Description = QStringLiteral("SMS recieved from unauthorised user. Origin address is: ") + call.SenderNumber;
        refusal.Reason = kRefused + QStringLiteral("Unauthorised sender");
        Refuse(call, refusal);
        return;
    }

    // 6. Content.
    if (call.field(u"DataCoding") == QStringLiteral("unknown")) {
        // Tested before the routes divide, so unsupported content is refused in replies and in
        // addressed messages alike.
        Refusal refusal;
        refusal.Status = 24;
        refusal.MessageType = QStringLiteral("20");
        refusal.Description =
            QStringLiteral("Unable to process SMS message since data contains unsupported content. Origin address is: ") +
            call.SenderNumber;
        refusal.Reason = kRefused + QStringLiteral("Unsupported content");
        Refuse(call, refusal);
        return;
    }

    // 7. A reply.
    if (!call.ReplyReference.isEmpty()) {
        // Replies branch off before the MOMessages test, so they are still routed when mobile
        // originated mail is not allowed.
        RouteReply(call);
        return;
    }

    // 8. Mobile originated mail must be allowed.
    if (!settings_.MOMessages) {
        // The refusal is already decided; the first word only selects the wording. "1234 yes" is
        // reported as an unmatched sequence number, a valid address as mail that is not allowed. A
        // body without a blank keeps the general ending.
        const QString body = call.field(u"Body");
        QString ending = QStringLiteral("Cannot identify target address or recipient");
        const qsizetype blank = body.indexOf(QLatin1Char(' '));
        if (blank >= 0) {
            QString word = body.left(blank);
            if (IsNumeric(word))
                ending = QStringLiteral("Cannot match sequence number: ") + word + QStringLiteral(" to a sent message");
            else if (modUtils::ValidateEmailAddress(word))
                ending = QStringLiteral("Mobile originated e-mail messages are not allowed");
        }
        Refusal refusal;
        refusal.Clearing = true;
        refusal.Reason = kRefused + ending;
        refusal.Description = refusal.Reason;
        Refuse(call, refusal);
        return;
    }

    // 9. The target from the text.
    if (call.segment() == 0)
        Fields.SetValue(QStringLiteral("ToAddress"), ExtractTargetAddress(call.field(u"Body"), call.TextAfterAddress));

    // 10.
    if (call.field(u"ToAddress").isEmpty()) {
        // Either the first word was no address, or the earlier part of a long message had no
        // target to take over.
        Refusal refusal;
        refusal.LogTargetField = false;
        refusal.Reason = kRefused + QStringLiteral("Cannot determine target e-mail address");
        refusal.Description = refusal.Reason;
        Refuse(call, refusal);
        return;
    }
    RouteAddressed(call);
}

// Ends an item that cannot be routed: logs it, raises the exception and sends the notices that are
// switched on. HaltProc is set before the notices and so holds even if one fails, while Remove is
// set last, so a failed notice leaves the item in place. A failed log entry stops the work only
// with StopOnLogFailure.
void InboundRule::Refuse(Call& call, const Refusal& refusal)
{
    RuleMessage& Fields = call.Fields;
    if (refusal.Clearing) {
        // Must come before the log write, which reads ToAddress again: a reply reference, being no
        // e-mail address, is then logged as empty.
        QString copy = call.field(u"ToAddress");
        if (!modUtils::ValidateEmailAddress(copy))
            Fields.SetValue(QStringLiteral("ToAddress"), QString());
    }
    const QString messageId = call.field(u"MessageID");
    // A copy, so call.MessageCost keeps its value whatever the log call does with its argument.
    QString cost = call.MessageCost;
    const bool logged = Data().WriteTransLog(
        call.field(u"DTReceived"), messageId, call.field(u"Content"), call.SenderNumber,
        refusal.SenderDetails ? call.SenderName : QString(),
        refusal.LogTargetField ? call.field(u"ToAddress") : refusal.LoggedTarget, refusal.LoggedToName,
        refusal.LoggedSubject, call.field(u"Body"), QStringLiteral("I"), call.SenderNetworkName, cost, refusal.LogType,
        QString::number(refusal.Status), refusal.SenderDetails ? call.SenderDepartment : QString(),
        refusal.LoggedParent, refusal.MessageType);
    if (logged) {
        // The source is attached to the log entry by message ID, so it is stored only once that
        // entry has been written.
        StoreSource(messageId, call.field(u"Source"));
    } else if (refusal.StopOnLogFailure) {
        // The database error is already an exception; the item stays.
        AddException(0, QString(), 3, QString());
        call.Exceptions = HasExceptions();
        return;
    }
    call.RefusalReason = refusal.Reason;
    AddException(refusal.Status, refusal.Description, 4, QString());
    call.HaltProc = true;

    // Limited to segment 0, so a long message does not bring one notice for each part. The
    // administrator comes first; if that write fails, the sender is not notified either.
    if (call.segment() == 0) {
        if (settings_.NonRouteToSA &&
            !NotifyAdminNonRoutable(call.field(u"Content"), call.SenderNumber, call.SenderName, call.RefusalReason,
                                    call.field(u"Body"))) {
            call.Exceptions = HasExceptions();
            return;
        }
        if (settings_.NotifyNonRoute &&
            !NotifySenderNonRoutable(call.field(u"FromAddress"), call.RefusalReason, call.field(u"Body"))) {
            call.Exceptions = HasExceptions();
            return;
        }
    }
    call.Remove = true;
    call.Exceptions = HasExceptions();
}

// A ComError ends up as an exception entry and the method returns normally, so callers go on to
// remove the item. Other exception types pass through.
void InboundRule::StoreSource(const QString& messageId, const QString& source)
{
    try {
        Data().SetTLExtItem(messageId, QStringLiteral("ExtData2"), source);
    } catch (const ComError& failure) {
        // Where the message came from is a detail of its log entry: its loss
        // is reported and the message goes on.
        AddException(30,
                     QStringLiteral("Unable to record the source of the message: [%1: %2. %3]")
                         .arg(failure.source())
                         .arg(failure.number())
                         .arg(failure.description()),
                     failure.number() == error::GenericFailure ? 7 : 4, QStringLiteral("Data Handler"));
    }
}

// Sends the message to the address in ToAddress, which Process took from the text or from an
// earlier part. Missing sender details are made up first, from the number and the configured
// domain, so that mail and log entry still show who wrote.
void InboundRule::RouteAddressed(Call& call)
{
    if (call.SenderEmail.isEmpty())
        call.SenderEmail = call.SenderNumber + QStringLiteral("@") + settings_.DomainName;
    if (call.SenderName.isEmpty())
        call.SenderName = QStringLiteral("Mobile User - (") + call.field(u"FromAddress") + QStringLiteral(")");

    const QString target = call.field(u"ToAddress");
    if (settings_.AuthEmailUsers) {
        QString department;
        if (!Book().LookupEmailUser(target, call.RecipientName, department)) {
            Refusal refusal;
            refusal.Status = 23;
            refusal.LoggedToName = call.RecipientName;
            refusal.LoggedSubject = settings_.SubjectHeader;
            // Unlike the refusals made in Process, this one ends if it cannot be logged: no notice
            // goes out and the item stays.
            refusal.StopOnLogFailure = true;
            refusal.Reason = kRefused + QStringLiteral("Target address '") + target +
                             QStringLiteral("' is not listed in the Gateway users address book");
            refusal.Description = refusal.Reason;
            Refuse(call, refusal);
            return;
        }
    }
    call.RecipientAddress = target;
    // Still empty when users are not checked or the listed user has no name. This lookup only
    // supplies the name, so its result is ignored.
    if (call.RecipientName.isEmpty()) {
        QString department;
        Book().LookupEmailUser(call.RecipientAddress, call.RecipientName, department);
    }

    const QString content = call.field(u"Content");
    if (call.segment() != 0) {
        // A later part of a long message: logged, no mail of its own.
        WriteSuccessLog(call, target, settings_.SubjectHeader, QStringLiteral("3"), QString(), content);
        call.Remove = true;
        call.Exceptions = HasExceptions();
        return;
    }
    // The mail first, then its log entry: a failed write leaves neither.
    if (!WriteMail(call, settings_.SubjectHeader, AppendEmailFooter(call.TextAfterAddress, settings_.EmailFooter))) {
        call.Exceptions = HasExceptions();
        return;
    }
    // The outcome of this log write does not hold back Remove: the mail is already written, and
    // handling the item again would write a second one.
    WriteSuccessLog(call, target, settings_.SubjectHeader, QStringLiteral("3"), QString(), content);
    call.Remove = true;
    call.Exceptions = HasExceptions();
}

// Sends a reply to whoever sent the original: the outgoing log entry found by ReplyReference
// supplies the recipient, the subject and the text to quote. It refuses if there is no such entry,
// if the original has no usable sender, or, with AuthEmailUsers on, if that sender is no longer in
// the address book. The new log entry gets ReplyReference as its parent, which is how Process
// recognises later parts of the same reply.
void InboundRule::RouteReply(Call& call)
{
    RecordSetPtr sent;
    Data().GetTransItem(call.ReplyReference, QStringLiteral("O"), sent);
    // With the transaction log off there is no record set: no sent message.
    const bool found = sent && sent->IsOpen() && sent->RecordCount() != 0;
    // Keeps the Refusal defaults, so these cases are logged with status 22 and the item's own
    // ToAddress.
    auto refuseReply = [&](const QString& reason) {
        Refusal refusal;
        refusal.Reason = reason;
        refusal.Description = reason;
        Refuse(call, refusal);
    };
    if (!found) {
        refuseReply(kRefused + QStringLiteral("Cannot match to a sent message"));
        return;
    }
    call.SentTransaction = sent;
    const QString sentFrom = fieldText(*sent, "FromAddress");
    // A reply to one of the system's own notices, or to a message without a
    // sender, has nobody to go to.
    if (sentFrom == UnattendedAddress() || sentFrom.isEmpty()) {
        refuseReply(kRefused + QStringLiteral("Recipient '") + sentFrom + QStringLiteral("' is not a valid Gateway user"));
        return;
    }
    call.RecipientAddress = sentFrom;
    QString department;
    // The lookup stands first so that it runs even with AuthEmailUsers off: it also fills
    // RecipientName for the log entry. Swapping the operands would lose the name.
    if (!Book().LookupEmailUser(call.RecipientAddress, call.RecipientName, department) && settings_.AuthEmailUsers) {
        Refusal refusal;
        refusal.Status = 23;
        refusal.LogType = QStringLiteral("1");
        refusal.LogTargetField = false;
        // The item's ToAddress still holds the reply reference, so the recipient that was found is
        // logged in its place.
        refusal.LoggedTarget = call.RecipientAddress;
        refusal.LoggedToName = call.RecipientName;
        refusal.LoggedSubject = fieldText(*sent, "Subject");
        refusal.LoggedParent = call.ReplyReference;
        refusal.StopOnLogFailure = true;
        refusal.Reason = kRefused +
                         QStringLiteral("The target recipient is no longer listed in the Gateway users address book");
        refusal.Description = refusal.Reason;
        Refuse(call, refusal);
        return;
    }
    // A sender that is a word, such as "SHOP", is not numeric and keeps what the address book
    // lookup gave.
    if (IsNumeric(call.SenderNumber) && call.SenderName.isEmpty()) {
        bool authDomain = false;
        call.SenderEmail = call.SenderNumber + QStringLiteral("@") + modUtils::GetDomainName(authDomain);
        call.SenderName = QStringLiteral("Mobile User - (") + call.field(u"FromAddress") + QStringLiteral(")");
    }

    // Reply prefix, in memory only.
    QString subject = fieldText(*sent, "Subject");
    // Compared without regard to case: "Re: Order" stays as it is, "Order" becomes "RE: Order". An
    // empty subject stays empty, which lets the default header take its place in the mail further
    // down.
    if (!subject.isEmpty() && subject.left(3).toUpper() != QStringLiteral("RE:")) {
        subject = QStringLiteral("RE: ") + subject;
        // BuildQuotedOriginal reads the subject from this record set, so the quoted original shows
        // the prefix too.
        sent->SetField(QStringLiteral("Subject"), subject);
    }
    // Read before BuildQuotedOriginal, which may change the item's Content. The log entry thus
    // keeps the character set the message arrived with.
    const QString content = call.field(u"Content");
    if (call.segment() != 0) {
        WriteSuccessLog(call, call.RecipientAddress, subject, QStringLiteral("1"), call.ReplyReference, content);
        call.Remove = true;
        call.Exceptions = HasExceptions();
        return;
    }
    QString quoted;
    if (settings_.QuoteOriginal) {
        // Only the sender's mail address is wanted here. Separate variables take the other
        // results, so the names already held in call stay as they are.
        QString mobileUserAddress;
        QString mobile = call.field(u"FromAddress");
        QString name;
        QString dept;
        Book().LookupSMSUser(mobileUserAddress, mobile, name, dept);
        // Has to run before WriteMail, which reads the Content this call may have changed to
        // Unicode.
        quoted = BuildQuotedOriginal(call.Fields, *sent, mobileUserAddress);
    }
    // The default header goes into the mail only; the log entry below keeps the empty subject.
    const QString mailSubject = subject.isEmpty() ? settings_.SubjectHeader : subject;
    // The reply stands ahead of the quotation, so a cut for length takes the end of the quoted
    // original first.
    if (!WriteMail(call, mailSubject, AppendEmailFooter(call.field(u"Body") + quoted, settings_.EmailFooter))) {
        call.Exceptions = HasExceptions();
        return;
    }
    WriteSuccessLog(call, call.RecipientAddress, subject, QStringLiteral("1"), call.ReplyReference, content);
    call.Remove = true;
    call.Exceptions = HasExceptions();
}

// Logs a routed message as incoming. The character set is a parameter because the item's Content
// may have changed since it arrived. If the entry is not written, the source is not stored, and
// the caller is not told.
void InboundRule::WriteSuccessLog(Call& call, const QString& toAddress, const QString& subject, const QString& type,
                                  const QString& parentId, const QString& content)
{
    const QString messageId = call.field(u"MessageID");
    QString cost = call.MessageCost;
    if (Data().WriteTransLog(call.field(u"DTReceived"), messageId, content, call.SenderNumber, call.SenderName,
                             toAddress, call.RecipientName, subject, call.field(u"Body"), QStringLiteral("I"),
                             call.SenderNetworkName, cost, type, QStringLiteral("1"), call.SenderDepartment, parentId,
                             QStringLiteral("0")))
        StoreSource(messageId, call.field(u"Source"));
}

// Writes the mail as an outgoing gateway item and returns false if that fails. The mail gets a new
// ID, separate from the MessageID under which the SMS message is logged. Content is read at this
// point, so a change made for the quotation takes effect.
bool InboundRule::WriteMail(Call& call, const QString& subject, QString body)
{
    QString messageId = modUtils::CreateGUIDString();
    QString content = call.field(u"Content");
    QString mailSubject = subject;
    return Data().WriteGWItem(modUtils::FormatRFC822Date(call.field(u"DTReceived")), strings::kProductWord, messageId,
                              content, call.SenderEmail, call.SenderName, call.RecipientAddress, mailSubject, body,
                              QStringLiteral("O"), QString(), QStringLiteral("0"));
}

// Returns the original message as text to quote, or nothing if it has neither subject nor body. A
// ComError also gives nothing, so the reply still goes out, only without the quotation.
QString InboundRule::BuildQuotedOriginal(RuleMessage& Fields, const RecordSet& SentEntry, QString ToAddress)
{
    try {
        const QString subject = fieldText(SentEntry, "Subject");
        const QString body = fieldText(SentEntry, "Body");
        if (subject.isEmpty() && body.isEmpty())
            return QString();
        // The address book had no mail address for the mobile user, so the one logged with the
        // original is shown.
        if (ToAddress.isEmpty())
            ToAddress = fieldText(SentEntry, "ToAddress");
        // Windows-1252 cannot hold every character of a Unicode original, so the reply that quotes
        // it is raised to Unicode. No other pair of character sets changes the item.
        if (Fields.TextOrEmpty(QStringLiteral("Content")) == QStringLiteral("Windows-1252") &&
            fieldText(SentEntry, "Content") == QStringLiteral("Unicode"))
            Fields.SetValue(QStringLiteral("Content"), QStringLiteral("Unicode"));
        return modUtils::BuildOriginalMessage(fieldText(SentEntry, "FromName"), fieldText(SentEntry, "FromAddress"),
                                              fieldText(SentEntry, "TransDT"), fieldText(SentEntry, "ToName"),
                                              ToAddress, subject, body);
    } catch (const ComError&) {
        return QString();
    }
}

// Returns true as well when no administrator is configured, so Refuse carries on. False means that
// the write failed, and the exception for it has then been added here.
bool InboundRule::NotifyAdminNonRoutable(const QString& Content, const QString& FromNumber, const QString& SenderName,
                                         const QString& Reason, const QString& Body)
{
    if (settings_.SysAdmin.isEmpty())
        return true;
    QString text = strings::kProductName + QStringLiteral(" was unable to send the following message:") + kCRLF + kCRLF +
                   QStringLiteral("FROM: ") + FromNumber;
    if (!SenderName.isEmpty())
        text += QStringLiteral(" [") + SenderName + QStringLiteral("]");
    text += kCRLF + QStringLiteral("CONTENT: ") + Body + kCRLF + kCRLF + QStringLiteral("REASON: ") + Reason +
            QStringLiteral(".") + kCRLF + kCRLF + strings::kNoteRule + kCRLF + strings::kUnattendedNote;
    QString body = AppendEmailFooter(text, settings_.EmailFooter);
    QString messageId = modUtils::CreateGUIDString();
    // The notice repeats the message body, so it is written with the character set of that
    // message.
    QString content = Content;
    QString subject = QStringLiteral("Non routable SMS message");
    if (Data().WriteGWItem(modUtils::FormatRFC822Date(QString()), strings::kProductWord, messageId, content,
                           UnattendedAddress(), strings::kProductWord, settings_.SysAdmin, subject, body,
                           QStringLiteral("O"), QString(), QStringLiteral("0")))
        return true;
    AddException(3,
                 QStringLiteral("Unable to write Gateway message to the database. Destination address: ") +
                     settings_.SysAdmin,
                 3, QString());
    return false;
}

// Sends the sender an SMS message with the reason and the start of the text, then logs it as
// outgoing. Both writes count: if either returns false, Refuse returns without setting Remove.
bool InboundRule::NotifySenderNonRoutable(const QString& FromAddress, const QString& Reason, QString Body)
{
    if (Body.isEmpty())
        Body = QStringLiteral("Unknown content");
    // A message of 160 characters is repeated only up to its 40th, while the reason is given in
    // full.
    const QString text = QStringLiteral("FRM:") + strings::kProductWord + kCRLF + Reason + kCRLF + strings::kNoteRule +
                         kCRLF + Body.left(40) + kCRLF + strings::kNoteRule + kCRLF;
    // The SMS item and its log entry share this ID, which ties the two together.
    const QString messageId = modUtils::CreateGUIDString();
    if (!Data().WriteSMSItem(QString(), strings::kProductWord, messageId, modUtils::GetDefaultCharSet(),
                             UnattendedAddress(), strings::kProductWord, FromAddress, QString(), text,
                             QStringLiteral("O"), QString(), QStringLiteral("0"), QString(), QString()))
        return false;
    QString noAddress;
    QString number = FromAddress;
    QString name;
    QString department;
    // The lookup serves only to put a name into the log entry, so its result is not checked.
    Book().LookupSMSUser(noAddress, number, name, department);
    QString networkName;
    modNetworks::GetNetwork(Data(), FromAddress, networkName);
    QString cost;
    return Data().WriteTransLog(QString(), messageId, modUtils::GetDefaultCharSet(), UnattendedAddress(),
                                strings::kProductWord, FromAddress, name, QString(), text, QStringLiteral("O"),
                                networkName, cost, QStringLiteral("0"), QStringLiteral("0"), QString(), QString(),
                                QStringLiteral("0"));
}

} // namespace tessel::pallor0
