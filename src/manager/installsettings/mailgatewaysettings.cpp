/*
 * Carries the mail gateway's values between the settings key and a set of public fields, and
 * checks them before they are stored. load() fills the fields and keeps a copy of the six number
 * texts; validate() compares against that copy to tell edited numbers from untouched ones, so
 * load() has to run first. validate() stops at the first refusal and may rewrite texts in normal
 * form on the way. save() writes whatever the fields hold without checking, so it belongs after a
 * validate() that returned no refusal.
 */
#include "manager/installsettings/mailgatewaysettings.h"

#include "common/settings/listeningports.h"
#include "common/text/utils.h"
#include "pallor/1/emailaclsettings.h"
#include "ui/shellutils.h"

#include <stdexcept>

namespace tessel::installsettings {

// Where a field itself is passed as the fallback, its current value stands in for a missing entry:
// the header's default in a fresh object, but the previous content if the same object is loaded
// again.
void MailGatewaySettings::load()
{
    // The domain name comes from this shared lookup and not from the key read below, although
    // save() writes it to that key. The flag is an out argument with no use here.
    bool ignored = false;
    domainName = modUtils::GetDomainName(ignored);
    const SettingsKey key(keyName());
    smtpSvrPort = key.read(QStringLiteral("SMTPSvrPort"), smtpSvrPort);
    // Only the exact text "1" selects 1; "01" or "-1" gives 0, whereas the flags read through
    // flagOf() take any nonzero number as set.
    discardNonDelivery = key.read(QStringLiteral("DiscardNonDelivery"), QStringLiteral("0")) == QLatin1String("1") ? 1 : 0;
    acceptIPs.clear();
    // Splitting an empty string still yields one empty piece, so without the test an absent value
    // would become a list with one blank address. "a;;b;" gives a and b.
    for (const QString& piece : key.read(QStringLiteral("AcceptIPs"), QString()).split(u';'))
        if (!piece.isEmpty())
            acceptIPs << piece;
    smtpSrv = key.read(QStringLiteral("SMTPSrv"), smtpSrv);
    maxSmtpCons = key.read(QStringLiteral("MaxSMTPCons"), maxSmtpCons);
    smtpClntPort = key.read(QStringLiteral("SMTPClntPort"), smtpClntPort);
    pollingOut = key.read(QStringLiteral("PollingOut"), pollingOut);
    authDomain = flagOf(key.read(QStringLiteral("AuthDomain"), flagText(authDomain)));
    pop3SvrPort = key.read(QStringLiteral("POP3SvrPort"), pop3SvrPort);
    maxPop3Cons = key.read(QStringLiteral("MaxPOP3Cons"), maxPop3Cons);
    outboundService = key.read(QStringLiteral("OutboundService"), QStringLiteral("0")) == QLatin1String("1") ? 1 : 0;
    contentType = choiceOf(key.read(QStringLiteral("ContentType"), QStringLiteral("0")), 3, 0);
    contTransEncoding = choiceOf(key.read(QStringLiteral("ContTransEncoding"), QStringLiteral("0")), 3, 0);
    forceP3MsgDelete = flagOf(key.read(QStringLiteral("ForceP3MsgDelete"), flagText(forceP3MsgDelete)));
    overrideDomain = flagOf(key.read(QStringLiteral("OverrideDomain"), flagText(overrideDomain)));
    overrideDN = key.read(QStringLiteral("OverrideDN"), overrideDN);
    // Taken after the reads, and keyed by the same box names that checkNumbers() and portClash()
    // pass to changed().
    loaded_ = {{QStringLiteral("txtSMTPSvrPort"), smtpSvrPort}, {QStringLiteral("txtMaxSMTPCons"), maxSmtpCons},
               {QStringLiteral("txtSMTPClntPort"), smtpClntPort}, {QStringLiteral("txtPollingOut"), pollingOut},
               {QStringLiteral("txtPOP3SvrPort"), pop3SvrPort}, {QStringLiteral("txtMaxPOP3Cons"), maxPop3Cons}};
}

// The comparison is on text, not on value: with "25" loaded, "025" counts as changed. A name that
// was not loaded counts as changed too.
bool MailGatewaySettings::changed(const char* field, const QString& text) const
{
    const auto it = loaded_.find(QLatin1String(field));
    return it == loaded_.end() || *it != text;
}

Check MailGatewaySettings::validate()
{
    if (outboundService == 1) {
        if (smtpSrv.isEmpty())
            return Refusal{QStringLiteral("Incomplete entry"),
                           QStringLiteral("Please enter a valid SMTP server Host name or IP address"),
                           QStringLiteral("txtSMTPSrv")};
        try {
            smtpSrv = ui::NormalizeIPAddress(smtpSrv);
        } catch (const std::invalid_argument&) {
            // a host name stays as typed
        }
    }
    if (overrideDomain && overrideDN.isEmpty())
        return Refusal{QStringLiteral("Cannot save blank field"),
                       QStringLiteral("Please enter a value in the 'Mask Domain Name' field"),
                       QStringLiteral("txtOverrideDN")};
    if (domainName.isEmpty())
        return Refusal{QStringLiteral("Incomplete entry"), QStringLiteral("Please enter in a valid Domain Name"),
                       QStringLiteral("txtDomainName")};
    // The numbers go first because checkNumbers() rewrites edited ports in plain decimal form, and
    // portClash() then works on those texts.
    if (const Check refusal = checkNumbers())
        return refusal;
    return portClash();
}

// With the relay chosen, an edited interval of "14" is refused and " 030" is stored as "30". A
// loaded "5" left alone passes, and with POP3 chosen the interval is not looked at.
Check MailGatewaySettings::checkNumbers()
{
    // The ranges the mail gateway takes, for what the operator changed: a
    // stored value left alone is stored as it was, and the boxes of the
    // service not chosen are closed.
    struct Number {
        // A reference, so that the rewriting done by checkWholeNumber() reaches the member itself;
        // a copy would lose it.
        QString& text;
        qint64 low;
        qint64 high;
        const char* what;
        const char* field;
        bool open;
    };
    const bool relay = outboundService == 1;
    const Number numbers[] = {
        {smtpSvrPort, 1, 65535, "The SMTP server's Port Number", "txtSMTPSvrPort", true},
        {maxSmtpCons, 1, 32767, "The SMTP server's Max. Connections", "txtMaxSMTPCons", true},
        {smtpClntPort, 1, 65535, "The SMTP client's Port Number", "txtSMTPClntPort", relay},
        {pollingOut, 15, 60, "The Queue Check Interval (seconds)", "txtPollingOut", relay},
        {pop3SvrPort, 1, 65535, "The POP3 server's Port Number", "txtPOP3SvrPort", !relay},
        {maxPop3Cons, 1, 32767, "The POP3 server's Max. Connections", "txtMaxPOP3Cons", !relay},
    };
    // The table's order decides which refusal is shown when several numbers are out of range.
    for (const Number& n : numbers)
        if (n.open && changed(n.field, n.text))
            if (const Check refusal = checkWholeNumber(n.text, n.low, n.high, QLatin1String(n.what),
                                                       QLatin1String(n.field)))
                return refusal;
    return std::nullopt;
}

Check MailGatewaySettings::portClash() const
{
    // The mail gateway listens on both its ports and the Router on two more:
    // a port taken twice keeps one of them from starting.
    struct Field {
        QString name;
        QString text;
        const char* box;
    };
    const Field smtp{QStringLiteral("SMTPSvrPort"), smtpSvrPort, "txtSMTPSvrPort"};
    const Field pop3{QStringLiteral("POP3SvrPort"), pop3SvrPort, "txtPOP3SvrPort"};
    // The stored ports are overlaid with the two about to be saved, so the check sees the state
    // after OK. Both are overlaid even when the POP3 box is closed; a text that is no port number
    // leaves the stored entry standing.
    QList<listeningports::Port> ports = listeningports::stored();
    for (const Field& f : {smtp, pop3})
        if (const std::optional<int> number = listeningports::portNumber(f.text))
            listeningports::set(ports, f.name, *number);
    // The POP3 box is open only for the POP3 server; the one changed is looked at first.
    QList<Field> order{smtp};
    // Puts the box the operator just edited first, so that the refusal leads there. If POP3 goes
    // from 110 to 25 while SMTP stays at 25, the order is POP3, SMTP; if both or neither changed,
    // SMTP comes first.
    if (outboundService == 0)
        order.insert(changed("txtPOP3SvrPort", pop3SvrPort) && !changed("txtSMTPSvrPort", smtpSvrPort) ? 0 : 1, pop3);
    for (const Field& f : order)
        if (const QString clash = listeningports::clashFor(ports, f.name); !clash.isEmpty())
            return Refusal{QStringLiteral("Invalid entry"), clash, QLatin1String(f.box)};
    return std::nullopt;
}

// The copy kept by load() is not renewed here, so changed() goes on comparing with the values as
// loaded.
void MailGatewaySettings::save() const
{
    const SettingsKey key(keyName());
    key.write(QStringLiteral("DomainName"), domainName);
    key.write(QStringLiteral("SMTPSvrPort"), smtpSvrPort);
    // The separator must stay the one load() splits at.
    key.write(QStringLiteral("AcceptIPs"), acceptIPs.join(u';'));
    key.write(QStringLiteral("DiscardNonDelivery"), QString::number(discardNonDelivery));
    key.write(QStringLiteral("SMTPSrv"), smtpSrv);
    key.write(QStringLiteral("MaxSMTPCons"), maxSmtpCons);
    key.write(QStringLiteral("SMTPClntPort"), smtpClntPort);
    key.write(QStringLiteral("PollingOut"), pollingOut);
    // Written on every save; load() does not read it back.
    key.write(QStringLiteral("Configured"), QStringLiteral("1"));
    key.write(QStringLiteral("AuthDomain"), flagText(authDomain));
    key.write(QStringLiteral("POP3SvrPort"), pop3SvrPort);
    key.write(QStringLiteral("MaxPOP3Cons"), maxPop3Cons);
    key.write(QStringLiteral("ForceP3MsgDelete"), flagText(forceP3MsgDelete));
    key.write(QStringLiteral("OutboundService"), QString::number(outboundService));
    key.write(QStringLiteral("ContentType"), QString::number(contentType));
    key.write(QStringLiteral("ContTransEncoding"), QString::number(contTransEncoding));
    key.write(QStringLiteral("OverrideDomain"), flagText(overrideDomain));
    key.write(QStringLiteral("OverrideDN"), overrideDN);
}

Check MailGatewaySettings::addAddress(const QString& typed)
{
    if (!pallor1::IsValidIPAddress(typed, true))
        return Refusal{QStringLiteral("Invalid entry"), QStringLiteral("Please enter a valid IP Address"),
                       QStringLiteral("txtIPAddress")};
    QString address;
    try {
        // Normalised before the search, so that two spellings with the same normal form count as
        // one address.
        address = ui::NormalizeIPAddress(typed);
    } catch (const std::invalid_argument&) {
        // Still a refusal, so the dialog stays open and the list is unchanged;
        // SettingsDialog::refuse() shows no message when the title is empty.
        return Refusal{};
    }
    if (acceptIPs.contains(address))
        return Refusal{QStringLiteral("Duplicate entry"), QStringLiteral("This IP Address already exists in the list"),
                       QStringLiteral("txtIPAddress")};
    acceptIPs << address;
    return std::nullopt;
}

void MailGatewaySettings::removeAddress(int row)
{
    // A row outside the list is ignored, such as the -1 a Qt list widget reports when it has no
    // current row.
    if (row >= 0 && row < acceptIPs.size())
        acceptIPs.removeAt(row);
}

} // namespace tessel::installsettings
