#pragma once

#include "senders/diagnosticsend.h"
#include "senders/senderdialog.h"

// Registers frmSendMessageU and frmSendMessage with the dialog registry for
// the hosting program. The openers read the host's public values:
// bIsConnected, bIsRemote (the Manager) and bConsoleColours (the Console).
namespace tessel::senders {

void registerSenders(SenderHost host, SenderPickers pickers = {});

} // namespace tessel::senders
