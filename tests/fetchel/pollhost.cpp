/*
 * Connects a test host's records and answers to four events of a Fetchel client. A received
 * message is kept, then stored and answered with Remove, and the unique id recorded at that point
 * is what a later CheckUID is compared with. Both handlers share seenUIDs, so the host itself
 * calls a message a duplicate only after storing it.
 */
#include "pollhost.h"

namespace tessel::test {

PollHost::PollHost(Fetchel& client)
    : LogCapture(client)
{
    QObject::connect(&client, &Fetchel::MessageReceived, &client,
                     [this, &client](const QString& date, const QString& id, const QString& type, const QString& fromName,
                            const QString& fromAddress, const QString& to, const QString& subject,
                            const QString& body, const QString& raw, const QString& uid, bool& remove) {
                         const Message m{date, id, type, fromName, fromAddress, to, subject, body, raw, uid};
                         messages.append(m);
                         if (defer) {
                             // Returning here skips store and afterStore, and the uid stays out of
                             // seenUIDs.
                             deferred.append(client.DeferRemove());
                             return;
                         }
                         if (store(m)) {
                             remove = true;
                             // An empty uid recorded here would make later messages without an id
                             // look like duplicates.
                             if (!uid.isEmpty())
                                 seenUIDs.insert(uid);
                         }
                         if (afterStore)
                             afterStore(m);
                     });
    QObject::connect(&client, &Fetchel::CheckUID, &client,
                     [this](const QString&, const QString&, const QString& uid, bool& duplicate) {
                         checkedUIDs.append(uid);
                         if (seenUIDs.contains(uid))
                             duplicate = true;
                     });
    QObject::connect(&client, &Fetchel::SessionComplete, &client, [this]() { ++sessionsCompleted; });
    QObject::connect(&client, &Fetchel::RemoveAnswersAwaited, &client, [this]() { ++answersAwaited; });
}

} // namespace tessel::test
