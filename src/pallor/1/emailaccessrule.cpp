/*
 * Screens mail by its sender: the address is held against the address list first and its domain
 * against the domain list second, and refused mail is marked for removal. Load must run before
 * Process, as it fills the modes, the lists and the notice sender that the checks read. Process
 * turns the outcome of isRefused into a verdict through StartRefusal, and asks for removal only
 * once a notice, if one is wanted, has been dealt with. LoadListMode, CheckList and StartRefusal
 * are shared with the SMS rule, so a change to them affects both.
 */
#include "pallor/1/emailaccessrule.h"

#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "common/text/utils.h"
#include "pallor/1/confrows.h"
#include "pallor/1/smsaccessrule.h"

namespace tessel::pallor1 {

namespace {

const QString kCategory = QStringLiteral("Pallor1_Outbound");

QString Source()
{
    return QString::fromLatin1(EmailAccessRule::Name);
}

// A list that cannot be read comes back as nullopt, which is not the same as an empty one:
// CheckList reports the former and judges the sender by the latter.
std::optional<QStringList> LoadList(DataHandler& data, const QString& name)
{
    if (const auto rows = pallor::LoadConfRows(data, kCategory, name, QString()))
        return pallor::ConfValues(*rows);
    return std::nullopt;
}

// True unless the mail gateway sends outbound mail itself (a number other
// than 0).
bool ReadOutboundViaPOP3()
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer\\Services\\Portway"),
                          QStringLiteral("OutboundService"), RegValueType::String, QString(), value);
    bool ok = false;
    // Text that is no number counts as not sending, so "abc" and "0.0" both give true, while "1"
    // gives false.
    const double number = value.toString().trimmed().toDouble(&ok);
    return !ok || number == 0;
}

} // namespace

void EmailAccessRule::Load(pallor::RuleContext& context)
{
    DataHandler& data = context.Data();
    userMode_ = LoadListMode(context, kCategory, QStringLiteral("ACLUserFilter"), Source());
    domainMode_ = LoadListMode(context, kCategory, QStringLiteral("ACLDomainFilter"), Source());
    notify_ = data.ReadConfItem(kCategory, QStringLiteral("UnAuthNotify"), QStringLiteral("0")) == QLatin1String("1");
    users_ = LoadList(data, QStringLiteral("ACL_EmailUser"));
    domains_ = LoadList(data, QStringLiteral("ACL_Domain"));
    outboundViaPOP3_ = ReadOutboundViaPOP3();
    bool authDomain = false;
    noticeSender_ = QStringLiteral("unattended@") + modUtils::GetDomainName(authDomain);
}

std::optional<bool> EmailAccessRule::isRefused(pallor::RuleContext& context, const QString& sender)
{
    // users_ is tested before it is dereferenced; a missing list goes in as not listed, and
    // CheckList settles what that means for the mode.
    const auto byUser = CheckList(context, userMode_, users_, users_ && IsTextListed(*users_, sender),
                                  QStringLiteral("address list"), Source());
    // Refused and not checkable both end here, so the domain list is asked only about a sender the
    // address list lets through.
    if (!byUser || *byUser)
        return byUser;
    const QString domain = AddressDomain(sender);
    return CheckList(context, domainMode_, domains_, domains_ && IsTextListed(*domains_, domain),
                     QStringLiteral("domain list"), Source());
}

pallor::Verdict EmailAccessRule::Process(pallor::RuleContext& context, pallor::MessageFields& fields)
{
    pallor::Verdict verdict;
    const QString sender = fields.Text(QStringLiteral("FromAddress"));
    // On false the verdict is already complete: untouched for an accepted sender, halted with
    // error 91 for one that could not be checked.
    if (!StartRefusal(context, isRefused(context, sender), RefusedEmailDescription(sender), verdict))
        return verdict;
    if (notify_ && !sender.isEmpty() && !sendNotice(context, fields))
        return verdict; // kept so that the notice is tried again
    verdict.remove = true;
    return verdict;
}

bool EmailAccessRule::sendNotice(pallor::RuleContext& context, const pallor::MessageFields& fields)
{
    const QString sender = fields.Text(QStringLiteral("FromAddress"));
    const QString toAddress = fields.Text(QStringLiteral("ToAddress"));
    if (toAddress.isEmpty())
        return false;
    // Also when the gateway relays outbound mail: the sender is only what the
    // client claimed, and the notice quotes its mail, so a notice to an
    // address outside the book would carry anyone's text to anywhere.
    QString name;
    QString department;
    if (!context.LookupEmailUser(sender, name, department)) {
        // Counts as done: the exception stands in for the notice, and false would keep the mail
        // and repeat the lookup at the next pass.
        context.AddException(pallor::exnum::NoticeUndeliverable, NoPOP3AccountDescription(sender), 4, QString());
        return true;
    }
    const QString subject = fields.Text(QStringLiteral("Subject"));
    QString body = UnauthorisedEmailBody(fields.Text(QStringLiteral("FromName")), sender,
                                         fields.Text(QStringLiteral("DTReceived")), QString(), toAddress, subject,
                                         fields.Text(QStringLiteral("Body")));
    QString messageID = modUtils::CreateGUIDString();
    QString content = modUtils::GetDefaultCharSet();
    QString noticeSubject = QStringLiteral("Undeliverable: ") + OneLine(subject);
    return context.Data().WriteGWItem(modUtils::FormatRFC822Date(QString()), QStringLiteral("TesselServer"),
                                      messageID, content, noticeSender_, QStringLiteral("TesselServer"), sender,
                                      noticeSubject, body, QStringLiteral("O"), QString(), QStringLiteral("0"));
}

} // namespace tessel::pallor1
