#include "linkwell/inbound/inboundsettings.h"

#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "linkwell/settings/carriersettings.h"
#include "linkwell/settings/globalsettings.h"

namespace tessel::linkwell {

namespace {

int wholeNumber(const QString& text, int fallback)
{
    bool isNumber = false;
    const int value = text.trimmed().toInt(&isNumber);
    return isNumber ? value : fallback;
}

} // namespace

GlobalInboundSettings ReadGlobalInboundSettings(DataHandler& data)
{
    settings::GlobalSettings stored;
    stored.Load(data, RegLib());
    GlobalInboundSettings s;
    s.queuePath = stored.QueuePath.isEmpty() ? settings::GlobalSettings::DefaultQueuePath() : stored.QueuePath;
    s.includeSeqNums = stored.IncludeSeqNums;
    s.disableSegCache = stored.DisableSegCache;
    s.fileQChkInterval = qint16(qBound(-32768, wholeNumber(stored.FileQChkInterval, 5), 32767));
    return s;
}

MailCarrierSettings ReadMailCarrierSettings(DataHandler& data)
{
    settings::MailCarrierSettings stored;
    stored.Load(data, RegLib());
    MailCarrierSettings s;
    s.configured = stored.Configured;
    s.pop3Srv = stored.POP3Srv;
    // Any TCP port is taken as stored; the settings dialog keeps what it
    // writes within its own bounds.
    const int port = wholeNumber(stored.PortIn, 110);
    s.portIn = port >= 1 && port <= 65535 ? QString::number(port) : QStringLiteral("110");
    s.leaveMsg = stored.LeaveMsg;
    s.pop3UserName = stored.POP3UserName;
    s.pop3Password = stored.POP3Password;
    s.pollingIn = qint16(qBound(30, wholeNumber(stored.PollingIn, 60), 60));
    s.domainName = stored.DomainName.trimmed();
    return s;
}

} // namespace tessel::linkwell
