#pragma once

#include "senders/sendermodel.h"

#include <QString>
#include <functional>

// The send of the diagnostic senders: one outbound queue item (with its
// transaction-log entry for an SMS), then the report that it is queued,
// without a window.
namespace tessel::senders {

// What the program hosting a sender supplies.
struct SenderHost {
    QString logSource; // "Manager" or "Console"
    // The host's log line to the Router (dateTime, event type, source, text).
    std::function<void(const QString&, int, const QString&, const QString&)> sendLogEntry;
};

struct SendContext {
    SenderHost host;
    bool isConnected = false; // the host's link to the Router is up
    bool isRemote = false;    // a Manager without the Router beside it
};

// The SMS text: a header naming the sender and the subject, the message, cut
// so that the footer directive ("/smf:" and the footer) still fits 160 (the
// model's limit leaves room for both, so that nothing typed is cut).
QString smsText(const QString& message, const QString& footer);
// The installation's SMS footer (empty when none is set).
QString readSmsFooter();
// The e-mail text: the message, the separator and the unattended-mailbox note
// followed by the footer.
QString emailText(const QString& message, const QString& footer);
// "Diagnostics message queued for delivery. Target address: ..."
QString reportText(const QString& address);
// The event log's source when the report cannot go to the Router.
QString eventLogSource(const QString& logSource, bool remote);

// Writes the message of the model (whose checks have passed), with the SMS
// footer the model holds, and reports it. False when the queue did not take
// it: nothing was written then.
bool sendDiagnosticMessage(const SenderModel& model, const SendContext& context);

} // namespace tessel::senders
