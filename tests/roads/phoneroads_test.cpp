// Both roads through the programs as an installation runs them, with the
// phone adaptor in place of the modem: the transport service
// (tessel-linkwell, started by tessel-linkwell-start) drives libGammu's
// emulated phone, a folder whose files are the phone's memory.
//  - swaks hands the gateway Alice's mail; the SMS lands in the phone's sent
//    folder with Sam's number and the formatted text;
//  - an SMS put into the phone's inbox becomes mail in Bob's drop, and
//    leaves the phone once stored; so does a long one, in two parts.
#include "dummyphone.h"
#include "modemroadfixture.h"

#include <QJsonObject>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

// The modem fixture's programs and helpers; its modem simulator stays idle.
class PhoneRoads : public ModemRoadTest {
protected:
    void SetUp() override
    {
        ModemRoadTest::SetUp();
        if (HasFatalFailure())
            return;
        Transport(QStringLiteral("Modx_Enabled"), QStringLiteral("0"));
        Transport(QStringLiteral("Hlnk_Enabled"), QStringLiteral("1"));
        Transport(QStringLiteral("Hlnk_Backend"), QStringLiteral("gammu"));
        Transport(QStringLiteral("Hlnk_Device"), phone.device());
        Transport(QStringLiteral("Hlnk_Connection"), QStringLiteral("none"));
        Transport(QStringLiteral("Hlnk_Model"), QStringLiteral("dummy"));
        Transport(QStringLiteral("Hlnk_SentFolder"), QStringLiteral("2"));
    }

    DummyPhone phone;
};

TEST_P(PhoneRoads, MailLeavesThroughThePhoneAndAnSmsOnThePhoneReachesBobsMailDrop)
{
    StartGateway();
    StartHost();
    SendMailWithSwaks();
    QueuedThenStartTransport();
    // The library writes the sent copy in the transport's process: wait until
    // it is whole, not only until its file appears.
    ASSERT_TRUE(SpinUntil(
        [&] {
            const QList<DummyPhone::Message> copies = phone.folder(2);
            return !copies.isEmpty() && copies[0].text.endsWith(QStringLiteral("Tessel"));
        },
        kPatienceMs))
        << Diagnostics();
    const QList<DummyPhone::Message> sent = phone.folder(2);
    ASSERT_EQ(sent.size(), 1);
    CheckFormattedSms(QJsonObject{{QStringLiteral("destination"), sent[0].number},
                                  {QStringLiteral("text"), sent[0].text}});
    ASSERT_TRUE(WaitForCount(QStringLiteral("TransLog"),
                             QStringLiteral("Direction = 'O' AND Status = 1 AND ToAddress = '%1'").arg(kSam), 1))
        << Diagnostics();
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O'")), 0);
    const QString reference = QStringLiteral("Reference: 255 was returned by the SC for address : ");
    SpinUntil([&] { transportOut += transport.readAll();
                    return transportOut.contains(reference.toUtf8()) || LogText().contains(reference); },
              kPatienceMs);
    EXPECT_TRUE(transportOut.contains(reference.toUtf8()) || LogText().contains(reference)) << Diagnostics();

    phone.deliver(QStringLiteral("+") + kSam, QStringLiteral("bob@corp.example Hello"));
    CheckHelloInBobsMailDrop();
    EXPECT_TRUE(SpinUntil([&] { return phone.files(1).isEmpty(); }, kPatienceMs)) << "the phone's copy is deleted";
}

// A long SMS reaches the phone as two parts, the second first: Bob gets the
// whole text in one mail, and both parts leave the phone.
TEST_P(PhoneRoads, ALongSmsFromThePhoneReachesBobsMailDropWhole)
{
    StartGateway();
    StartHost();
    StartTransport();
    phone.deliver(DummyPhone::Incoming(QStringLiteral("+") + kSam, QStringLiteral("second half"),
                                       QStringLiteral("050003AB0202")));
    phone.deliver(DummyPhone::Incoming(QStringLiteral("+") + kSam, QStringLiteral("bob@corp.example first half, "),
                                       QStringLiteral("050003AB0201")));
    ASSERT_TRUE(WaitForCount(QStringLiteral("GWQueue"),
                             QStringLiteral("Direction = 'O' AND ToAddress = 'bob@corp.example'"), 1))
        << Diagnostics();
    const QJsonObject mail = CollectFirstMail(QStringLiteral("bob"), QStringLiteral("secret"));
    EXPECT_EQ(mail[QStringLiteral("body")].toString().trimmed(), QStringLiteral("first half, second half"));
    EXPECT_TRUE(SpinUntil([&] { return phone.files(1).isEmpty(); }, kPatienceMs)) << "both parts deleted";
    EXPECT_EQ(Count(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'I'")), 0) << "nothing left unrouted";
}

// A connection the library does not know: the transport does not start,
// and says which setting to mend.
TEST_P(PhoneRoads, AConnectionTheLibraryDoesNotKnowIsNamedWhenTheTransportStarts)
{
    Transport(QStringLiteral("Hlnk_Connection"), QStringLiteral("usbx"));
    transport.setProcessChannelMode(QProcess::MergedChannels);
    transport.start(binDir() + QStringLiteral("/tessel-linkwell-start"), {QStringLiteral("2")});
    ASSERT_TRUE(transport.waitForStarted());
    const QString named = QStringLiteral("the connection 'usbx' (configuration row Linkwell, Hlnk_Connection)");
    EXPECT_TRUE(SpinUntil(
        [&] {
            transportOut += transport.readAll();
            return QString::fromUtf8(transportOut).contains(named) || LogText().contains(named);
        },
        kPatienceMs))
        << Diagnostics();
    EXPECT_FALSE(QString::fromUtf8(transportOut).contains(QStringLiteral("Service started"))) << Diagnostics();
}

TESSEL_ON_BOTH_DATABASES(PhoneRoads);

} // namespace
} // namespace tessel::test
