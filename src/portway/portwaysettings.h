#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tessel {

// The mail gateway's settings that the mail servers need, read from the
// settings store under Software\Quillon\TesselServer\Services\Portway (and
// the logging mode under ...\Logging). Values are stored as text; a value
// that is missing keeps its default, and one that is no number keeps its
// default with a warning in Problems.
struct PortwaySettings {
    QString DomainName;        // the installation's mail domain
    bool AuthDomain = false;   // the SMTP server accepts mail for DomainName only
    qint32 SMTPSvrPort = 25;
    qint16 MaxSMTPCons = 8;
    QString AcceptIPs;         // ";"-separated client addresses; empty admits all
    qint32 POP3SvrPort = 110;
    qint16 MaxPOP3Cons = 32;
    bool ForceP3MsgDelete = true;
    qint16 LogMode = 1;        // 0 errors only, 1 normal, 2 everything

    // Outbound mail: "1" relays it to the upstream server SMTPSrv; otherwise
    // users collect it over POP3.
    bool OutboundService = false;
    QString SMTPSrv;
    qint32 SMTPClntPort = 25;
    qint32 PollingOut = 30;       // seconds between relay passes, 15 to 60
    bool OverrideDomain = false;  // Sendrel tags outgoing mail with OverrideDN
    QString OverrideDN;
    // DiscardNonDelivery "1": a non-delivery report goes to the sender of the
    // failed message (as mail that the rules turn into an SMS); anything else
    // discards it, with a log line.
    bool RouteNonDelivery = false;

    // The Manager's switch of the SMTP/POP3 server connector: off, neither
    // server is started (outbound mail still goes to the upstream server
    // when OutboundService relays it).
    bool ServersEnabled = true;

    // Warnings about values that could not be used, in complete sentences.
    QStringList Problems;

    static PortwaySettings Read();

    // The connector switches the Manager's gateway connector list writes
    // under Key(), and how a stored text reads: absent or not a number is
    // on, a number is on only when it is 1.
    static constexpr const char* kServersSwitch = "SMTP/Drawbox_Status";
    static constexpr const char* kFileQueueSwitch = "FileQHandler_Status";
    static bool SwitchOn(const QString& stored)
    {
        bool number = false;
        const int value = stored.trimmed().toInt(&number);
        return !number || value == 1;
    }

    static QString Key();
};

} // namespace tessel
