#pragma once

#include "manager/installsettings/settingskey.h"

#include <QHash>
#include <QStringList>

// The mail gateway's server settings (key Services\Portway): the SMTP
// server, the outbound service (POP3 or the SMTP client relay), the POP3
// server and the format of outgoing mail. What the mail gateway program,
// the rules and the data layer read.
namespace tessel::installsettings {

class MailGatewaySettings {
public:
    QString domainName;
    bool authDomain = false;
    QString smtpSvrPort = QStringLiteral("25");
    QString maxSmtpCons = QStringLiteral("8");
    QStringList acceptIPs;
    int discardNonDelivery = 0; // 0 discard, 1 route to the recipient
    int outboundService = 0;    // 0 POP3, 1 SMTP client
    QString smtpSrv;
    QString smtpClntPort = QStringLiteral("25");
    QString pollingOut = QStringLiteral("30");
    bool overrideDomain = false;
    QString overrideDN;
    QString pop3SvrPort = QStringLiteral("110");
    QString maxPop3Cons = QStringLiteral("32");
    bool forceP3MsgDelete = true;
    int contentType = 0;        // 0 Windows-1252, 1 ISO-8859-1, 2 UTF-8
    int contTransEncoding = 0;  // 0 none, 1 quoted-printable, 2 Base64

    void load();
    // The checks of OK in their order, the server ports last; an upstream server given as an
    // address is normalised (a host name stays as typed).
    Check validate();
    void save() const;

    // The address dialog's OK: a valid address (wildcards allowed),
    // normalised, not listed yet, is appended. A refusal with an empty title
    // ends silently.
    Check addAddress(const QString& typed);
    void removeAddress(int row);

    static QString keyName() { return QStringLiteral("Services\\Portway"); }
    static QString displayName() { return QStringLiteral("Portway"); }

private:
    Check checkNumbers();
    // A server port that another listening port of the installation has.
    Check portClash() const;

    // Whether the text of a number field differs from the one loaded.
    bool changed(const char* field, const QString& text) const;

    QHash<QString, QString> loaded_; // the number fields as loaded, by box
};

} // namespace tessel::installsettings
