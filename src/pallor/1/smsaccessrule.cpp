/*
 * Screens SMS messages by sender number and by network prefix, and holds the helpers the e-mail
 * rule shares: LoadListMode, CheckList and StartRefusal. Load must run before Process, which reads
 * the modes and lists it leaves behind. For a refused sender Process works in a fixed order:
 * exception, transaction log, extra log data, notice, removal. A failed log write or notice ends
 * it early with the message kept, so removal is set only after those steps have succeeded.
 */
#include "pallor/1/smsaccessrule.h"

#include "common/data/datahandler.h"
#include "common/data/networklookup.h"
#include "common/text/utils.h"
#include "pallor/1/confrows.h"

namespace tessel::pallor1 {

namespace {

const QString kSmsCategory = QStringLiteral("Pallor1_Inbound");

QString SmsSource()
{
    return QString::fromLatin1(SmsAccessRule::Name);
}

} // namespace

ListMode LoadListMode(pallor::RuleContext& context, const QString& category, const QString& name,
                      const QString& source)
{
    const QString stored = context.Data().ReadConfItem(category, name, QStringLiteral("0"));
    const ParsedMode parsed = ParseListMode(stored);
    // arg takes the name and the text in one call, so a stored text that itself contains "%1" is
    // shown as it is and not filled in again.
    if (!parsed.understood)
        context.AddException(pallor::exnum::TypeMismatch,
                             QStringLiteral("The setting %1 holds '%2', which is no list mode; the check is off")
                                 .arg(name, stored),
                             3, source);
    return parsed.mode;
}

std::optional<bool> CheckList(pallor::RuleContext& context, ListMode mode, const std::optional<QStringList>& list,
                              bool listed, const QString& listName, const QString& source)
{
    // Tested before the list, so a missing list is neither reported nor holds up messages while
    // its check is off.
    if (mode == ListMode::Off)
        return false;
    if (!list) {
        context.AddException(pallor::exnum::ListNotLoaded,
                             QStringLiteral("The %1 could not be loaded, so the sender cannot be checked; "
                                            "the message is kept")
                                 .arg(listName),
                             3, source);
        return std::nullopt;
    }
    // An empty list that did load gets here with size 0; only a missing list yields nullopt.
    return RefusedByList(mode, list->size(), listed);
}

bool StartRefusal(pallor::RuleContext& context, const std::optional<bool>& refused, const QString& description,
                  pallor::Verdict& verdict)
{
    // An accepted sender leaves the verdict untouched, so haltProc stays unset and the host's
    // value is not changed.
    if (refused && !*refused)
        return false;
    // Unchecked or refused, the message never goes on to a later rule,
    // whatever happens below.
    verdict.haltProc = true;
    if (!refused) {
        // CheckList has already added the exception, so only the error number is set; remove stays
        // false and the message is kept.
        verdict.errorNum = pallor::exnum::ListNotLoaded;
        return false;
    }
    context.AddException(pallor::exnum::RefusedSender, description, 4, QString());
    return true;
}

void SmsAccessRule::Load(pallor::RuleContext& context)
{
    DataHandler& data = context.Data();
    numberMode_ = LoadListMode(context, kSmsCategory, QStringLiteral("ACLNumberFilter"), SmsSource());
    networkMode_ = LoadListMode(context, kSmsCategory, QStringLiteral("ACLNetworkFilter"), SmsSource());
    notify_ = data.ReadConfItem(kSmsCategory, QStringLiteral("UnAuthNotify"), QStringLiteral("0")) == QLatin1String("1");

    // Cleared first, so a failed read leaves no list instead of an outdated one.
    numbers_.reset();
    if (const auto rows = pallor::LoadConfRows(data, kSmsCategory, QStringLiteral("ACL_MobileNumber"), QString()))
        numbers_ = pallor::ConfValues(*rows);

    prefixes_.reset();
    try {
        const RecordSetPtr records = data.GetACLNetworkList(kSmsCategory, QStringLiteral("ACL_Network"));
        if (records && records->IsOpen()) {
            // Filled aside and assigned at the end, so a ComError part way leaves prefixes_ unset
            // and not holding half a list. An open set without rows gives an empty list, a closed
            // one gives none.
            QStringList prefixes;
            for (records->MoveFirst(); records->RecordCount() > 0 && !records->Eof(); records->MoveNext())
                prefixes << records->Field(QStringLiteral("Prefix")).toString();
            prefixes_ = prefixes;
        }
    } catch (const ComError&) {
        // Only reported when the prefix check needs the list.
    }
}

std::optional<bool> SmsAccessRule::isRefused(pallor::RuleContext& context, const QString& sender)
{
    const auto byNumber = CheckList(context, numberMode_, numbers_, numbers_ && IsNumberListed(*numbers_, sender),
                                    QStringLiteral("number list"), SmsSource());
    // A refusal by number or an unusable number list settles it; the network list is asked only
    // when the number passes.
    if (!byNumber || *byNumber)
        return byNumber;
    return CheckList(context, networkMode_, prefixes_, prefixes_ && HasListedPrefix(*prefixes_, sender),
                     QStringLiteral("network list"), SmsSource());
}

pallor::Verdict SmsAccessRule::Process(pallor::RuleContext& context, pallor::MessageFields& fields)
{
    pallor::Verdict verdict;
    const QString sender = fields.Text(QStringLiteral("FromAddress"));
    if (!StartRefusal(context, isRefused(context, sender), RefusedSMSDescription(sender), verdict))
        return verdict;

    DataHandler& data = context.Data();
    QString senderName;
    QString department;
    if (!sender.isEmpty()) {
        // Loaded before the lookup below; sendNotice looks the sender up again without a load of
        // its own and relies on this one.
        context.LoadSMSUsers();
        QString email;
        QString mobile = sender;
        context.LookupSMSUser(email, mobile, senderName, department);
    }
    QString networkName;
    // The network's id is needed for the cost, its name for the log entry.
    const qint16 networkID = modNetworks::GetNetwork(data, sender, networkName);
    const QString received = fields.Text(QStringLiteral("DTReceived"));
    QString cost = modCosts::GetMessageCost(data, networkID, received, QStringLiteral("I"));
    const QString messageID = fields.Text(QStringLiteral("MessageID"));

    const bool logged = data.WriteTransLog(received, messageID, fields.Text(QStringLiteral("Content")), sender,
                                           senderName, QString(), QString(), QString(),
                                           fields.Text(QStringLiteral("Body")), QStringLiteral("I"), networkName, cost,
                                           QStringLiteral("3"), QStringLiteral("21"), department, QString(),
                                           QStringLiteral("0"));
    if (!logged)
        return verdict; // kept for the next pass; no notice until the refusal is logged
    try {
        data.SetTLExtItem(messageID, QStringLiteral("ExtData2"), fields.Text(QStringLiteral("Source")));
    } catch (const ComError& failure) {
        // Only reported: the log entry itself is written by now, so the refusal goes on to notice
        // and removal.
        context.AddException(failure.number(), failure.description(), 3, failure.source());
    }
    if (notify_ && !sender.isEmpty() && !sendNotice(context, sender))
        return verdict; // kept so that the notice is tried again
    verdict.remove = true;
    return verdict;
}

bool SmsAccessRule::sendNotice(pallor::RuleContext& context, const QString& number)
{
    DataHandler& data = context.Data();
    const QString text = UnauthorisedSMSText();
    const QString noticeID = modUtils::CreateGUIDString();
    const QString product = QStringLiteral("TesselServer");
    bool authDomain = false;
    const QString from = QStringLiteral("unattended@") + modUtils::GetDomainName(authDomain);
    const QString charset = modUtils::GetDefaultCharSet();
    // Queueing comes first and alone decides the result: without a queued notice nothing is
    // logged, and false makes Process keep the message.
    if (!data.WriteSMSItem(QString(), product, noticeID, charset, from, product, number, QString(), text,
                           QStringLiteral("O"), QString(), QStringLiteral("0"), QString(), QString()))
        return false;

    QString email;
    QString mobile = number;
    QString recipientName;
    QString department;
    context.LookupSMSUser(email, mobile, recipientName, department);
    QString networkName;
    modNetworks::GetNetwork(data, number, networkName);
    QString cost;
    // The result is left unused, since the notice is queued by now and returning false would send
    // a second one at the next pass.
    data.WriteTransLog(QString(), noticeID, charset, from, product, number, recipientName, QString(), text,
                       QStringLiteral("O"), networkName, cost, QStringLiteral("0"), QStringLiteral("0"), QString(),
                       QString(), QStringLiteral("0"));
    return true;
}

} // namespace tessel::pallor1
