#pragma once

#include "platform/phoneadaptor/smsentry.h"

#include <QString>
#include <QtGlobal>
#include <memory>

namespace tessel::handlink {

class SMSListener;

// The host's answer to one received message, given after its handler has
// returned: taken with SMSManager::deferAnswer inside the handler, sent once
// the message is stored (or is known not to be). True deletes the message
// from its slot, provided the slot still holds it; false leaves it on the
// phone, to be offered again at the next stored-message check. Only the
// first answer counts; one dropped unsent counts as false. Use it on the
// listener's thread.
class DeleteAnswer {
public:
    DeleteAnswer(std::weak_ptr<SMSListener> listener, phoneadaptor::SmsEntry entry, qint32 slot);
    ~DeleteAnswer();

    DeleteAnswer(const DeleteAnswer&) = delete;
    DeleteAnswer& operator=(const DeleteAnswer&) = delete;

    void send(bool deleteMsg);

private:
    friend class SMSListener;

    // The handler has returned: an answer from now on acts at once, and one
    // given during the handler acts now.
    void arm();
    // The handler answered through DeleteMsg itself: this answer is void.
    void cancel() { sent_ = true; }

    std::weak_ptr<SMSListener> listener_;
    phoneadaptor::SmsEntry entry_;
    qint32 slot_;
    bool armed_ = false;
    bool sent_ = false;
    bool early_ = false; // the answer given during the handler
};

} // namespace tessel::handlink
