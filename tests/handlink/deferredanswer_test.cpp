// A host that answers a received message after its handler has returned:
// the message leaves the phone only on a true answer, once, and never takes
// another message with it.
#include "handlink/deleteanswer.h"
#include "handlink/smslistener.h"
#include "handlinkfixture.h"
#include "platform/phoneadaptor/adaptorcodes.h"

#include <QCoreApplication>
#include <functional>
#include <utility>

namespace tessel::test {
namespace {

using handlink::DeleteAnswer;
using handlink::SMSListener;
using phoneadaptor::SimulatedPhone;
using Op = SimulatedPhone::Operation;

// One hour in milliseconds, far longer than a test runs, so a timer given this interval does not
// fire on its own.
constexpr int kDeferHour = 3600 * 1000;

// What the handler saw of one offered message. The answer pointer is null when the handler
// answered at once through its bool argument; otherwise this entry holds the answer the test sends
// later, and letting go of it unsent leaves the message on the phone.
struct Offer {
    QString text;
    QString stamp;
    std::shared_ptr<DeleteAnswer> answer;
};

class DeferredAnswerTest : public HandlinkTest {
protected:
    void SetUp() override
    {
        // Has to come first: it creates the phone that the listener is built on.
        HandlinkTest::SetUp();
        // The stored-message check runs 50 ms after it is armed.
        listener = std::make_shared<SMSListener>(*phone, handlink::DeviceTimings{kDeferHour, 50, kDeferHour});
        log = std::make_unique<LogRecorder>(listener.get());
        // The listener is also the context object, so this connection ends when the listener is
        // destroyed.
        QObject::connect(listener.get(), &SMSListener::MessageReceived, listener.get(),
                         [this](const QString&, const QString&, const QString&, const QString& text, bool& del) {
                             if (beforeAnswer)
                             beforeAnswer();
                         // Setting the argument is the immediate way to answer; no DeleteAnswer is
                         // taken, and the message may be deleted as soon as the handler returns.
                         if (answerAtOnce) {
                                 del = true;
                                 offers.append({text, listener->OfferedSCTimeStamp(), nullptr});
                                 return;
                             }
                             // DeferAnswer is only of use while the handler runs. It ties the
                             // returned answer to the message being offered now, and outside a
                             // handler it gives null.
                             offers.append({text, listener->OfferedSCTimeStamp(), listener->DeferAnswer()});
                         });
        qint32 seen = 0;
        ASSERT_TRUE(listener->ConnectClient(seen));
        ASSERT_TRUE(listener->Start());
        // Start brings a first stored-message check with it. Waiting for that check while the
        // phone is still empty keeps it from offering messages that a test puts on the phone
        // later.
        ASSERT_TRUE(log->waitFor("Stored message check complete")) << log->dump();
    }
    void TearDown() override
    {
        // Answers still held are released first, while the listener that gave them and the phone
        // both exist.
        offers.clear();
        log.reset();
        listener.reset();
        HandlinkTest::TearDown();
    }

    // Lets every announcement already made arrive.
    static void deliver() { QCoreApplication::processEvents(); }

    // Texts in the order of their offers, with repeats kept, so comparing the whole list also
    // proves that nothing was offered twice.
    QStringList offered() const
    {
        QStringList texts;
        for (const Offer& offer : offers)
            texts << offer.text;
        return texts;
    }

    std::shared_ptr<SMSListener> listener;
    std::unique_ptr<LogRecorder> log;
    QList<Offer> offers;
    // When true, the handler says yes through its bool argument and each new entry in offers has a
    // null answer.
    bool answerAtOnce = false;
    // Runs in the handler before it answers.
    std::function<void()> beforeAnswer;
};

// Three messages cover the three outcomes: answered true, answered false, and never answered. The
// first two also get a second, contradicting answer that must change nothing.
TEST_F(DeferredAnswerTest, OnlyATrueAnswerDeletesAndOnlyTheFirstAnswerCounts)
{
    const qint32 kept = phone->ReceiveMessage("+6421000001", "kept");
    const qint32 refused = phone->ReceiveMessage("+6421000002", "refused");
    const qint32 dropped = phone->ReceiveMessage("+6421000003", "dropped");
    deliver();
    ASSERT_EQ(offered(), (QStringList{"kept", "refused", "dropped"}));
    for (const Offer& offer : offers) {
        ASSERT_TRUE(offer.answer);
        EXPECT_FALSE(offer.stamp.isEmpty()) << "each received message has its time stamp";
    }
    EXPECT_EQ(phone->StoredCount(), 3) << "nothing leaves before its answer";
    EXPECT_EQ(phone->Calls(Op::DeleteMessage), 0);

    // The true answer deletes "kept" before send returns; the false that follows cannot bring it
    // back.
    offers[0].answer->send(true);
    offers[0].answer->send(false);
    // The reverse order: false settles the matter, so the later true must not delete "refused".
    offers[1].answer->send(false);
    offers[1].answer->send(true);
    // This entry holds the test's only reference, so the reset destroys the answer unsent, which
    // counts the same as false.
    offers[2].answer.reset(); // never sent
    EXPECT_FALSE(phone->Slot(kept));
    EXPECT_TRUE(phone->Slot(refused));
    EXPECT_TRUE(phone->Slot(dropped));
    EXPECT_EQ(phone->Calls(Op::DeleteMessage), 1);

    // What was not stored is offered again soon, without the phone having
    // to come back first.
    answerAtOnce = true;
    // Five offers are the first three plus one repeat each for "refused" and "dropped". The
    // repeats are answered true at once, so the deletions rise from one to three and the phone
    // ends up empty.
    ASSERT_TRUE(waitUntil([&] { return offers.size() == 5; })) << log->dump();
    EXPECT_EQ(offered().mid(3), (QStringList{"refused", "dropped"}));
    EXPECT_EQ(offers[3].stamp, offers[1].stamp) << "the same message, recognisable as such";
    EXPECT_EQ(phone->StoredCount(), 0);
    EXPECT_EQ(phone->Calls(Op::DeleteMessage), 3);
}

// One slot is announced three times, once by its arrival and twice more by hand, and is then read
// by a full stored-message check as well. All four routes lead to the same message, so while its
// answer is due only one offer may come of them.
TEST_F(DeferredAnswerTest, AMessageIsOfferedOnceWhileItsAnswerIsDue)
{
    const qint32 slot = phone->ReceiveMessage("+6421000001", "once");
    phone->AnnounceAgain(slot);
    phone->AnnounceAgain(slot);
    deliver();
    listener->CheckPhoneMessages();
    ASSERT_EQ(offered(), QStringList{"once"});

    offers[0].answer->send(true);
    EXPECT_FALSE(phone->Slot(slot));
    EXPECT_EQ(phone->Calls(Op::DeleteMessage), 1);
}

// The phone's answers and the host's own waits run the event loop: an
// announcement of a stored message can arrive while the stored-message check
// is offering that same message.
TEST_F(DeferredAnswerTest, AMessageAnnouncedWhileItIsBeingOfferedIsOfferedOnce)
{
    // The event loop is run from two different points: from inside the phone's status call, before
    // the handler is reached, and from inside the handler itself.
    for (const bool inHandler : {false, true}) {
        SCOPED_TRACE(inHandler ? "announced while the host's handler waits" : "announced while the phone is asked");
        offers.clear();
        phone->StoreMessage(1, {"+6421000001", "stored", "+64"});
        // The announcement is queued here and waits until something runs the event loop, which
        // first happens in the middle of the check below.
        phone->AnnounceAgain(1);
        bool inside = false;
        const auto deliverOnce = [&] {
            // Delivering events can make the listener call the phone or the handler again, which
            // would lead back into this lambda. The flag lets the outermost call deliver and turns
            // nested ones into no-ops.
            if (std::exchange(inside, true))
                return;
            deliver();
            inside = false;
        };
        phone->OnCall(Op::ReadStatus, [&](qint32) {
            if (!inHandler)
                deliverOnce();
        });
        beforeAnswer = inHandler ? std::function<void()>(deliverOnce) : nullptr;
        listener->CheckPhoneMessages();
        // An announcement that was not handled during the check arrives now, and must not lead to
        // a second offer either.
        deliver();
        beforeAnswer = nullptr;
        ASSERT_EQ(offered(), QStringList{"stored"});

        // Both passes use the same phone and its call counter keeps running, so the deletion is
        // checked as a difference of one and not as a total.
        const qint32 deletes = phone->Calls(Op::DeleteMessage);
        offers[0].answer->send(true);
        EXPECT_FALSE(phone->Slot(1));
        EXPECT_EQ(phone->Calls(Op::DeleteMessage), deletes + 1);
    }
}

TEST_F(DeferredAnswerTest, ALateAnnouncementNeverDeletesTheMessageNowInItsSlot)
{
    const qint32 slot = phone->ReceiveMessage("+6421000001", "first");
    deliver();
    ASSERT_EQ(offers.size(), 1);
    // Queued while the slot still holds "first", but not delivered until "second" has taken that
    // slot.
    phone->AnnounceAgain(slot); // still on its way when the slot changes hands
    offers[0].answer->send(true);
    ASSERT_FALSE(phone->Slot(slot));
    // The freed slot is used again at once. Without the same slot number, the test would not show
    // that an old answer could hit the wrong message.
    ASSERT_EQ(phone->ReceiveMessage("+6421000001", "second"), slot);

    // The late "first" is offered (the host knows it is stored) and answered
    // true; "second" is offered too and stays until its own answer.
    deliver();
    ASSERT_EQ(offered(), (QStringList{"first", "first", "second"}));
    // This answer belongs to the late offer of "first", whose slot now holds "second". Being true,
    // it would delete the wrong message if it went by slot number alone.
    offers[1].answer->send(true);
    ASSERT_TRUE(phone->Slot(slot));
    EXPECT_EQ(phone->Slot(slot)->Text, "second");
    offers[2].answer->send(true);
    EXPECT_FALSE(phone->Slot(slot));
    // One deletion each for the first and the last answer; the answer to the late offer caused no
    // delete call.
    EXPECT_EQ(phone->Calls(Op::DeleteMessage), 2);
}

TEST_F(DeferredAnswerTest, AnAnswerGivenInsideTheHandlerActsWhenItReturns)
{
    // Null receiver and method remove every connection of this signal, the fixture's handler among
    // them. Left in place, that handler would take an answer for the same message too.
    QObject::disconnect(listener.get(), &SMSListener::MessageReceived, nullptr, nullptr);
    QObject::connect(listener.get(), &SMSListener::MessageReceived, listener.get(),
                     [this](const QString&, const QString&, const QString&, const QString& text, bool&) {
                         const qint32 before = phone->Calls(Op::DeleteMessage);
                         // The answer is taken, sent and released in one statement, all before the
                         // handler returns. The count compared next shows that the deletion is
                         // held back until after that.
                         listener->DeferAnswer()->send(text == QLatin1String("yes"));
                         EXPECT_EQ(phone->Calls(Op::DeleteMessage), before) << "nothing deleted inside the handler";
                     });
    const qint32 yes = phone->ReceiveMessage("+6421000001", "yes");
    const qint32 no = phone->ReceiveMessage("+6421000002", "no");
    deliver();
    EXPECT_FALSE(phone->Slot(yes));
    EXPECT_TRUE(phone->Slot(no));
    EXPECT_EQ(listener->DeferAnswer(), nullptr) << "outside a handler";
    EXPECT_TRUE(listener->OfferedSCTimeStamp().isEmpty());
}

// Offers can nest: while the handler for "outer" runs the event loop, "inner" is offered and its
// handler finishes. The listener then has to present "outer" as the current message again, or the
// stamp and answer taken next would belong to "inner".
TEST_F(DeferredAnswerTest, AHandlerThatRunsTheEventLoopKeepsItsOwnAnswer)
{
    QObject::disconnect(listener.get(), &SMSListener::MessageReceived, nullptr, nullptr);
    QObject::connect(listener.get(), &SMSListener::MessageReceived, listener.get(),
                     [this](const QString&, const QString&, const QString&, const QString& text, bool&) {
                         if (text == QLatin1String("outer"))
                             deliver(); // "inner" is offered in here
                         offers.append({text, listener->OfferedSCTimeStamp(), listener->DeferAnswer()});
                     });
    // "outer" is read by a stored-message check, "inner" announced meanwhile.
    const qint32 outer = 1;
    // A time stamp of its own lets the test tell from the stamps which message each handler call
    // was given.
    phone->StoreMessage(outer, {"+6421000001", "outer", "+64", "2026-12-14T10:00:00Z"});
    const qint32 inner = phone->ReceiveMessage("+6421000002", "inner");
    listener->CheckPhoneMessages();
    // "inner" is listed first because its handler call ends before the waiting outer one gets to
    // append its entry.
    ASSERT_EQ(offered(), (QStringList{"inner", "outer"}));
    ASSERT_TRUE(offers[0].answer && offers[1].answer);
    EXPECT_NE(offers[0].stamp, offers[1].stamp);

    // Answered in the opposite order to the list, to show that each answer deletes its own message
    // and leaves the other alone.
    offers[1].answer->send(true);
    EXPECT_FALSE(phone->Slot(outer));
    EXPECT_TRUE(phone->Slot(inner));
    offers[0].answer->send(true);
    EXPECT_FALSE(phone->Slot(inner));
}

} // namespace
} // namespace tessel::test
