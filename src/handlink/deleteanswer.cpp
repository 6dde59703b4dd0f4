/*
 * Passes one answer per message to the listener, holding one given early until arm() runs. A
 * listener already gone is skipped.
 */
#include "handlink/deleteanswer.h"

#include "handlink/smslistener.h"

namespace tessel::handlink {

DeleteAnswer::DeleteAnswer(std::weak_ptr<SMSListener> listener, phoneadaptor::SmsEntry entry, qint32 slot)
    : listener_(std::move(listener)), entry_(std::move(entry)), slot_(slot)
{
}

DeleteAnswer::~DeleteAnswer()
{
    // Unarmed, it is dropped without a report.
    if (armed_ && !sent_)
        send(false);
}

void DeleteAnswer::send(bool deleteMsg)
{
    if (sent_)
        return;
    // Set before answered() is called, so a nested send() returns at once.
    sent_ = true;
    if (!armed_) {
        early_ = deleteMsg;
        return;
    }
    if (const std::shared_ptr<SMSListener> listener = listener_.lock())
        listener->answered(entry_, slot_, deleteMsg);
}

void DeleteAnswer::arm()
{
    armed_ = true;
    if (!sent_)
        return;
    if (const std::shared_ptr<SMSListener> listener = listener_.lock())
        listener->answered(entry_, slot_, early_);
}

} // namespace tessel::handlink
