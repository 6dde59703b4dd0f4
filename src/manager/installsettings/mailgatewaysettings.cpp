#include "manager/installsettings/mailgatewaysettings.h"

#include "common/settings/listeningports.h"
#include "common/text/utils.h"
#include "pallor/1/emailaclsettings.h"
#include "ui/shellutils.h"

#include <stdexcept>

namespace tessel::installsettings {

void MailGatewaySettings::load()
{
    bool ignored = false;
    domainName = modUtils::GetDomainName(ignored);
    const SettingsKey key(keyName());
    smtpSvrPort = key.read(QStringLiteral("SMTPSvrPort"), smtpSvrPort);
    discardNonDelivery = key.read(QStringLiteral("DiscardNonDelivery"), QStringLiteral("0")) == QLatin1String("1") ? 1 : 0;
    acceptIPs.clear();
    for (const QString& piece : key.read(QStringLiteral("AcceptIPs"), QString()).split(u';'))
        if (!piece.isEmpty())
            acceptIPs << piece;
    smtpSrv = key.read(QStringLiteral("SMTPSrv"), smtpSrv);
    maxSmtpCons = key.read(QStringLiteral("MaxSMTPCons"), maxSmtpCons);
    smtpClntPort = key.read(QStringLiteral("SMTPClntPort"), smtpClntPort);
    pollingOut = key.read(QStringLiteral("PollingOut"), pollingOut);
    authDomain = flagOf(key.read(QStringLiteral("AuthDomain"), flagText(authDomain)));
    pop3SvrPort = key.read(QStringLiteral("POP3SvrPort"), pop3SvrPort);
    loadedSmtpPort_ = smtpSvrPort;
    loadedPop3Port_ = pop3SvrPort;
    maxPop3Cons = key.read(QStringLiteral("MaxPOP3Cons"), maxPop3Cons);
    outboundService = key.read(QStringLiteral("OutboundService"), QStringLiteral("0")) == QLatin1String("1") ? 1 : 0;
    contentType = choiceOf(key.read(QStringLiteral("ContentType"), QStringLiteral("0")), 3, 0);
    contTransEncoding = choiceOf(key.read(QStringLiteral("ContTransEncoding"), QStringLiteral("0")), 3, 0);
    forceP3MsgDelete = flagOf(key.read(QStringLiteral("ForceP3MsgDelete"), flagText(forceP3MsgDelete)));
    overrideDomain = flagOf(key.read(QStringLiteral("OverrideDomain"), flagText(overrideDomain)));
    overrideDN = key.read(QStringLiteral("OverrideDN"), overrideDN);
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
    return portClash();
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
    QList<listeningports::Port> ports = listeningports::stored();
    for (const Field& f : {smtp, pop3})
        if (const std::optional<int> number = listeningports::portNumber(f.text))
            listeningports::set(ports, f.name, *number);
    // The POP3 box is open only for the POP3 server; the one changed is looked at first.
    QList<Field> order{smtp};
    if (outboundService == 0)
        order.insert(pop3SvrPort != loadedPop3Port_ && smtpSvrPort == loadedSmtpPort_ ? 0 : 1, pop3);
    for (const Field& f : order)
        if (const QString clash = listeningports::clashFor(ports, f.name); !clash.isEmpty())
            return Refusal{QStringLiteral("Invalid entry"), clash, QLatin1String(f.box)};
    return std::nullopt;
}

void MailGatewaySettings::save() const
{
    const SettingsKey key(keyName());
    key.write(QStringLiteral("DomainName"), domainName);
    key.write(QStringLiteral("SMTPSvrPort"), smtpSvrPort);
    key.write(QStringLiteral("AcceptIPs"), acceptIPs.join(u';'));
    key.write(QStringLiteral("DiscardNonDelivery"), QString::number(discardNonDelivery));
    key.write(QStringLiteral("SMTPSrv"), smtpSrv);
    key.write(QStringLiteral("MaxSMTPCons"), maxSmtpCons);
    key.write(QStringLiteral("SMTPClntPort"), smtpClntPort);
    key.write(QStringLiteral("PollingOut"), pollingOut);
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
        address = ui::NormalizeIPAddress(typed);
    } catch (const std::invalid_argument&) {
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
    if (row >= 0 && row < acceptIPs.size())
        acceptIPs.removeAt(row);
}

QString MailGatewaySettings::correctSmtpPort(const QString& text)
{
    return correctNumber(text, {1, 65535, QStringLiteral("25"), QStringLiteral("1"), QStringLiteral("25"), true});
}

QString MailGatewaySettings::correctPop3Port(const QString& text)
{
    return correctNumber(text, {1, 65535, QStringLiteral("110"), QStringLiteral("1"), QStringLiteral("110"), true});
}

QString MailGatewaySettings::correctMaxSmtpCons(const QString& text)
{
    return correctNumber(text, {1, 32, QStringLiteral("32"), QStringLiteral("1"), QStringLiteral("8")});
}

QString MailGatewaySettings::correctMaxPop3Cons(const QString& text)
{
    return correctNumber(text, {1, 128, QStringLiteral("128"), QStringLiteral("1"), QStringLiteral("32")});
}

QString MailGatewaySettings::correctPollingOut(const QString& text)
{
    return correctNumber(text, {15, 60, QStringLiteral("60"), QStringLiteral("15"), QStringLiteral("30")});
}

} // namespace tessel::installsettings
