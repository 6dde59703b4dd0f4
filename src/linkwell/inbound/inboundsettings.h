#pragma once

#include <QString>

namespace tessel {
class DataHandler;
}

namespace tessel::linkwell {

// The global settings of the transport service that the inbound half and
// the file-queue drain use, from the registry key Services\Linkwell.
struct GlobalInboundSettings {
    QString queuePath;       // QueuePath; by default the installation's queue/SMSQ/
    bool includeSeqNums = true;
    bool disableSegCache = false;
    qint16 fileQChkInterval = 5;
};
GlobalInboundSettings ReadGlobalInboundSettings();

// The e-mail carrier's inbound settings, configuration items "VF1_..." of
// the category "Linkwell".
struct MailCarrierSettings {
    bool configured = false;
    QString pop3Srv;
    QString portIn = QStringLiteral("110");
    bool leaveMsg = false;
    QString pop3UserName;
    QString pop3Password; // decrypted
    qint16 pollingIn = 60; // seconds
    QString domainName;    // replies are accepted only from this domain
};
MailCarrierSettings ReadMailCarrierSettings(DataHandler& data);

} // namespace tessel::linkwell
