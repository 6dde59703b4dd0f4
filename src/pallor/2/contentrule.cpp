/*
 * Decides what becomes of an inbound SMS: it goes on untouched, is rewritten so that it is mailed
 * to an address, or is handed to an outside application and logged. Load fills the mode, the
 * forwarding settings and the criteria that Process reads, so it has to run first; until then the
 * mode is None and Process returns at once. Process settles the criterion, then the forward
 * address, and a message reaches handOff only when no address was found. Unusable settings and
 * rows are reported through the context and do not stop the rule.
 */
#include "pallor/2/contentrule.h"

#include "common/data/datahandler.h"
#include "common/data/networklookup.h"
#include "common/settings/reglib.h"
#include "pallor/1/confrows.h"

namespace tessel::pallor2 {

namespace {

const QString kCategory = QStringLiteral("Pallor2_Inbound");

QString Source()
{
    return QString::fromLatin1(ContentRule::Name);
}

} // namespace

QString ContentRule::DeviceName(const QString& port)
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine,
                          QStringLiteral("Software\\Quillon\\TesselServer\\Modx Connector\\") + port,
                          QStringLiteral("DeviceName"), RegValueType::String, QString(), value);
    return value.toString();
}

void ContentRule::Load(pallor::RuleContext& context)
{
    DataHandler& data = context.Data();
    const QString stored = data.ReadConfItem(kCategory, QStringLiteral("SMS_ECL_HandOff"), QStringLiteral("0"));
    const ParsedHandOff parsed = ParseHandOffMode(stored);
    mode_ = parsed.mode;
    // Only the exact texts "0", "1" and "2" and an empty one are understood. A stored "3" gives
    // None, so Process then leaves each message alone.
    if (!parsed.understood)
        context.AddException(pallor::exnum::TypeMismatch,
                             QStringLiteral("The setting SMS_ECL_HandOff holds '%1', which is no hand-off mode; "
                                            "hand-off is off")
                                 .arg(stored),
                             3, Source());
    forwardAll_ = data.ReadConfItem(kCategory, QStringLiteral("SMS_ECL_ForwardToEmail"), QStringLiteral("0"))
        == QLatin1String("1");
    forwardingAddress_ = data.ReadConfItem(kCategory, QStringLiteral("SMS_ECL_ForwardingAddress"), QString());

    // No value means that the list could not be read, which is not the same as a list without
    // rows. In mode ByCriteria the first makes Process halt with ListNotLoaded, the second just
    // matches nothing.
    criteria_.reset();
    // The order matters because the first match wins. A row starts with its ID and is sorted as
    // text, so "10|..." is tried before "2|...".
    const auto rows = pallor::LoadConfRows(data, kCategory, QStringLiteral("SMS_ECL_CONTENT"),
                                           QStringLiteral("ConfValue ASC"));
    if (!rows)
        return;
    QList<Criterion> criteria;
    for (const pallor::ConfRow& row : *rows) {
        if (row.isNull)
            continue;
        const ParsedCriterion parsed = ParseCriterionRow(row.value);
        // A fault does not rule out a criterion: a row of six fields with Forward "1" yields both,
        // so it is reported here and still added below.
        if (!parsed.fault.isEmpty())
            context.AddException(parsed.faultNumber, parsed.fault, 3, Source());
        if (parsed.criterion)
            criteria << *parsed.criterion;
    }
    criteria_ = criteria;
}

pallor::Verdict ContentRule::Process(pallor::RuleContext& context, pallor::MessageFields& fields)
{
    pallor::Verdict verdict;
    const QString sender = fields.Text(QStringLiteral("FromAddress"));
    if (sender.isEmpty() || mode_ == HandOffMode::None)
        return verdict;

    // These values stand in mode All, where no criterion is looked up: the log gets "ECL_All" and
    // ID "0", and the address becomes "ECL_All@TesselServer".
    QString criterionID = QStringLiteral("0");
    QString criterionName = QStringLiteral("All");
    QString forwardAddress;
    if (mode_ == HandOffMode::ByCriteria) {
        if (!criteria_) {
            context.AddException(pallor::exnum::ListNotLoaded,
                                 QStringLiteral("The criteria could not be loaded, so the message cannot be "
                                                "checked; it is kept"),
                                 3, Source());
            verdict.haltProc = true;
            verdict.errorNum = pallor::exnum::ListNotLoaded;
            return verdict;
        }
        const SmsContent sms{fields.Text(QStringLiteral("Body")), sender, fields.Text(QStringLiteral("Source"))};
        const std::optional<Criterion> match = FirstMatch(*criteria_, sms, &ContentRule::DeviceName);
        if (!match)
            return verdict;
        criterionID = match->id;
        criterionName = match->name;
        if (match->forward)
            forwardAddress = match->forwardAddress;
    }
    // The address of the matched criterion goes before the general one. If both are empty, the
    // message is handed off instead of forwarded.
    if (forwardAddress.isEmpty() && forwardAll_)
        forwardAddress = forwardingAddress_;

    if (!forwardAddress.isEmpty()) {
        // The conversion rule mails the SMS to its first word. Without a
        // target it cannot take the forward for a reply to a sent message.
        fields.SetText(QStringLiteral("Body"), forwardAddress + QLatin1Char(' ') + fields.Text(QStringLiteral("Body")));
        fields.SetText(QStringLiteral("ToAddress"), QString());
        verdict.haltProc = false;
        return verdict;
    }

    QString email;
    // The lookup gets a copy, as the network below is still found by the sender's own number.
    QString mobile = sender;
    QString senderName;
    QString department;
    context.LookupSMSUser(email, mobile, senderName, department);
    DataHandler& data = context.Data();
    QString networkName;
    const qint16 networkID = modNetworks::GetNetwork(data, sender, networkName);
    QString cost = modCosts::GetMessageCost(data, networkID, fields.Text(QStringLiteral("DTReceived")),
                                            QStringLiteral("I"));
    // handOff reports no result, so processing halts even if it gave up; the item then still waits
    // in the queue.
    handOff(context, fields, criterionID, criterionName, senderName, department, networkName, cost);
    verdict.haltProc = true;
    return verdict;
}

// Changes the queue first and the log second, and takes the queue change back if the log entry
// fails. The fifth argument of SetSMSItemStatus carries the criterion ID on the way in and the
// Subject on the way back. The message fields are altered only at the end, so the early returns
// leave them as they came and the roll-back can read the old values from them.
void ContentRule::handOff(pallor::RuleContext& context, pallor::MessageFields& fields, const QString& criterionID,
                          const QString& criterionName, const QString& senderName, const QString& department,
                          const QString& networkName, QString& cost)
{
    DataHandler& data = context.Data();
    const QString itemID = fields.Text(QStringLiteral("SMSQID"));
    const QString address = HandOffAddress(criterionName);
    if (!data.SetSMSItemStatus(itemID, QStringLiteral("7"), QString(), QStringLiteral("0"), criterionID))
        return;
    const QString target = fields.Text(QStringLiteral("ToAddress"));
    data.UpdateSMSToAddress(itemID, address);
    const QString messageID = fields.Text(QStringLiteral("MessageID"));
    const bool logged = data.WriteTransLog(
        fields.Text(QStringLiteral("DTReceived")), messageID, fields.Text(QStringLiteral("Content")),
        fields.Text(QStringLiteral("FromAddress")), senderName, address, QStringLiteral("ECL_") + criterionName,
        criterionID, fields.Text(QStringLiteral("Body")), QStringLiteral("I"), networkName, cost, QStringLiteral("3"),
        QStringLiteral("1"), department, QString(), QStringLiteral("0"));
    if (!logged) {
        // Back to waiting, as it was, for the next pass.
        data.SetSMSItemStatus(itemID, QStringLiteral("0"), QString(), QStringLiteral("0"),
                              fields.Text(QStringLiteral("Subject")));
        data.UpdateSMSToAddress(itemID, target);
        return;
    }
    // The log entry already stands, so a ComError here costs only ExtData2 and is reported; the
    // hand-off is not undone.
    try {
        data.SetTLExtItem(messageID, QStringLiteral("ExtData2"), fields.Text(QStringLiteral("Source")));
    } catch (const ComError& failure) {
        context.AddException(failure.number(), failure.description(), 3, failure.source());
    }
    // The host keeps these two fields of an item that stays in the queue.
    fields.SetText(QStringLiteral("Status"), QStringLiteral("7"));
    fields.SetText(QStringLiteral("ToAddress"), address);
}

} // namespace tessel::pallor2
