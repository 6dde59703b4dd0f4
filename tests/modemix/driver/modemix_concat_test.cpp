// Long texts through one modem engine: segments that share one reference,
// one status per segment, and a failed segment handed back as a raw PDU.
#include "modemix/engine/smsmessagestatus.h"
#include "smsengine.h"

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::SentMessage;

namespace {

// The concatenation header of a segment as the driver builds it: after the
// fixed head of the PDU come the user-data length and "050003".
struct Header {
    // Each field holds two hex digits as text, so segment 2 of 3 reads "02" and "03", not numbers.
    QByteArray reference, count, number;
};

// Offsets count hex digits and hold only for a PDU with an empty service centre, a 12-digit
// recipient such as 447700900123 and a one-octet validity period. The user-data length then sits
// at 28 and the header at 30. A mismatch is recorded but doesn't stop the test, so the returned
// fields may then be meaningless.
Header HeaderOf(const QByteArray& pdu)
{
    EXPECT_EQ(pdu.mid(30, 6), "050003") << pdu.constData();
    return {pdu.mid(36, 2), pdu.mid(38, 2), pdu.mid(40, 2)};
}

// Plain letters take one septet each, so the length given is also the septet count. The 6-octet
// header uses up 7 of the 160 septets, leaving 153 a segment: 300 letters need two segments, 400
// need three.
QString LongText(int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text += QChar(u'a' + i % 26);
    return text;
}

class Concatenated : public SmsEngineTest {
protected:
    void StartConcatenating()
    {
        Start([](GSMDeviceSettings& d, GlobalDvcSettings&) {
            d.SetConcatenate(QStringLiteral("1"));
            d.SetMaxSegments(QStringLiteral("3"));
        });
    }

    // Sent() also records refused attempts; this keeps just the bodies the modem accepted, in
    // sending order.
    QList<QByteArray> AcceptedBodies()
    {
        QList<QByteArray> bodies;
        for (const SentMessage& s : Sent()) {
            if (s.outcome == SentMessage::Outcome::Accepted)
                bodies.append(s.body);
        }
        return bodies;
    }
};

TEST_F(Concatenated, A300CharacterTextLeavesAsTwoSegmentsWithOneReference)
{
    StartConcatenating();
    // The modem's own message reference, which comes back as scRef 50 and 51, is separate from the
    // reference in the concatenation header, which both segments must share.
    Script([](ModemCore& m) { m.setNextReference(50); });
    ASSERT_EQ(Queue("+447700900123", LongText(300)), statQueued);
    ASSERT_TRUE(WaitForStatuses(2)) << events.AllText().toStdString();
    // The condition never holds, so this waits out the full time and lets a surplus segment or
    // status show up before the counts are checked.
    PumpUntil([] { return false; }, ModemSeconds(4));

    const QList<QByteArray> bodies = AcceptedBodies();
    ASSERT_EQ(bodies.size(), 2);
    const Header first = HeaderOf(bodies[0]);
    const Header second = HeaderOf(bodies[1]);
    EXPECT_EQ(first.reference, second.reference);
    EXPECT_EQ(first.count, "02");
    EXPECT_EQ(second.count, "02");
    EXPECT_EQ(first.number, "01");
    EXPECT_EQ(second.number, "02");
    // The declared length counts octets, two hex digits each, without the leading service centre
    // octet.
    for (const SentMessage& s : Sent())
        EXPECT_EQ(s.declaredLength, (s.body.size() - 2) / 2);

    ASSERT_EQ(events.statuses.size(), 2);
    EXPECT_EQ(events.statuses[0].message, "part 1/2");
    EXPECT_EQ(events.statuses[0].scRef, "50");
    EXPECT_FALSE(events.statuses[0].isSegment);
    EXPECT_EQ(events.statuses[1].message, "part 2/2");
    EXPECT_EQ(events.statuses[1].scRef, "51");
    EXPECT_TRUE(events.statuses[1].isSegment);
    for (const StatusEvent& s : events.statuses) {
        EXPECT_EQ(s.status, statDelivered);
        EXPECT_EQ(s.messageId, "M1");
    }
}

TEST_F(Concatenated, AFailedMiddleSegmentIsReportedAsItsRawPduAndTheRestStillGoes)
{
    StartConcatenating();
    // The second segment meets a modem that refuses every attempt.
    events.onStatus = [this](const StatusEvent&) {
        // The current status is already in the list here, so a size of 1 means the first segment
        // has just been reported. Arming the refusals earlier would hit that segment; arming them
        // at every status would fail the third as well.
        if (events.statuses.size() == 1)
            Script([](ModemCore& m) { m.failNextSends(3, ModemCore::SendFailStage::Command, "ERROR"); });
    };
    ASSERT_EQ(Queue("+447700900123", LongText(400)), statQueued);
    ASSERT_TRUE(WaitForStatuses(3)) << events.AllText().toStdString();
    events.onStatus = nullptr;

    ASSERT_EQ(events.statuses.size(), 3);
    EXPECT_EQ(events.statuses[0].message, "part 1/3");
    EXPECT_EQ(events.statuses[0].status, statDelivered);
    EXPECT_EQ(events.statuses[1].status, statErrorSending);
    EXPECT_TRUE(events.statuses[1].scRef.isEmpty());
    EXPECT_TRUE(events.statuses[1].isSegment);
    EXPECT_EQ(events.statuses[2].message, "part 3/3");
    EXPECT_EQ(events.statuses[2].status, statDelivered);
    EXPECT_EQ(Sent().size(), 5) << "one, three refused, one";

    const QString failed = events.statuses[1].message;
    ASSERT_TRUE(failed.startsWith("/enc:raw/"));
    // Drops the nine characters of "/enc:raw/", leaving the PDU's hex digits.
    const QByteArray pdu = failed.mid(9).toLatin1();
    const QList<QByteArray> delivered = AcceptedBodies();
    ASSERT_EQ(delivered.size(), 2);
    // The failed part keeps the reference of the parts already delivered, so a phone can still
    // join it to them when it is sent later.
    EXPECT_EQ(HeaderOf(pdu).reference, HeaderOf(delivered[0]).reference);
    EXPECT_EQ(HeaderOf(pdu).number, "02");

    // The host queues the failed segment again, and it leaves exactly as it was.
    ASSERT_EQ(Queue("+447700900123", failed), statQueued);
    ASSERT_TRUE(WaitForStatuses(4));
    EXPECT_EQ(events.statuses[3].status, statDelivered);
    EXPECT_EQ(AcceptedBodies().last(), pdu);
}

TEST_F(Concatenated, AFirstSegmentThatNeverGoesEndsTheMessage)
{
    StartConcatenating();
    Script([](ModemCore& m) { m.failNextSends(3, ModemCore::SendFailStage::Command, "ERROR"); });
    ASSERT_EQ(Queue("+447700900123", LongText(300)), statQueued);
    ASSERT_TRUE(WaitForStatuses(1));
    // Leaves time for a second segment to appear if the driver wrongly went on after the first had
    // failed.
    PumpUntil([] { return false; }, ModemSeconds(6));

    ASSERT_EQ(events.statuses.size(), 1);
    EXPECT_EQ(events.statuses[0].status, statErrorSending);
    EXPECT_FALSE(events.statuses[0].isSegment);
    EXPECT_TRUE(events.statuses[0].message.startsWith("/enc:raw/"));
    EXPECT_EQ(HeaderOf(events.statuses[0].message.mid(9).toLatin1()).number, "01");
    // All three are refused attempts at segment 1; segment 2 was never tried.
    EXPECT_EQ(Sent().size(), 3);
    EXPECT_TRUE(AcceptedBodies().isEmpty());
}

TEST_F(Concatenated, WithoutConcatenationALongTextIsCutToOneSms)
{
    Start();
    ASSERT_EQ(Queue("+447700900123", LongText(300)), statQueued);
    ASSERT_TRUE(WaitForStatuses(1));
    ASSERT_EQ(Sent().size(), 1);
    // The status carries the text as cut, not a "part 1/2" label.
    EXPECT_EQ(events.statuses[0].message, LongText(160));
    EXPECT_EQ(Sent()[0].body.mid(28, 2), "A0") << "160 septets";
}

// A long text under concatenation settings no window or tool gives (written
// by hand) is refused whole: failed, never cut to fewer parts and reported
// sent. Within one SMS it goes as usual.
TEST_F(Concatenated, SettingsOutOfTheirRangeRefuseALongTextUnsent)
{
    StartConcatenating();
    const struct {
        const char* concatenate;
        const char* maxSegments;
    } cases[] = {{"2", "3"}, {"-1", "3"}, {"1", "0"}, {"1", "-1"}, {"1", "100"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.concatenate) + " " + c.maxSegments);
        // The settings are changed on the running engine, so each case relies on them being read
        // again for the next message.
        engine->oMySettings().SetConcatenate(QLatin1String(c.concatenate));
        engine->oMySettings().SetMaxSegments(QLatin1String(c.maxSegments));
        const qsizetype before = Sent().size();
        const int statuses = int(events.statuses.size());
        // 391 letters need three segments, which a limit of 3 allows, so in the first two cases
        // only the concatenate value can cause the refusal.
        ASSERT_EQ(Queue("+447700900123", LongText(391)), statQueued);
        ASSERT_TRUE(WaitForStatuses(statuses + 1)) << events.AllText().toStdString();
        EXPECT_EQ(events.statuses.last().status, statErrorSending);
        EXPECT_EQ(Sent().size(), before) << "nothing reached the network";
        // Log lines pile up over the cases. In the second case statuses starts at 1, so two
        // refusal lines are expected.
        EXPECT_EQ(events.LinesWith("it was neither cut nor sent").size(), statuses + 1) << events.AllText().toStdString();

        ASSERT_EQ(Queue("+447700900123", QStringLiteral("short")), statQueued);
        ASSERT_TRUE(WaitForStatuses(statuses + 2));
        EXPECT_EQ(events.statuses.last().status, statDelivered);
        events.statuses.removeLast(); // counted as one per case from here
    }
}

} // namespace
