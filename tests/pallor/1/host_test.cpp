// The sender access lists end to end: libpallor_1.so ahead of the
// conversion rule in the rules host, on SQLite and PostgreSQL.
#include "common/text/qstringprint.h"
#include "pallor/1/accesslist.h"
#include "pallor/1/hostfixture.h"

#include <gtest/gtest.h>

namespace tessel::pallor1 {
namespace {

// The category of the configuration rows differs by direction, so the inbound and outbound rules
// each read their own lists and switches.
const QString kHostIn = QStringLiteral("Pallor1_Inbound");
const QString kHostOut = QStringLiteral("Pallor1_Outbound");

// Puts the access rule ahead of the conversion rule in a real host. The tests write users,
// settings and queue items, run a pass and judge it by the rows left in the queues and the
// transaction log.
class AccessListsInHost : public test::HostTest {
protected:
    void SetUp() override
    {
        // The base class goes first, as the helpers below write to the database it prepares.
        HostTest::SetUp();
        convertAddressedSMS();
        smsUser("eve", "6427000", "eve@example.com");
    }
};

// Of the two senders only 6421000 is on the allow-list. Both items leave the inbound queue, but
// for different reasons: one is converted to an e-mail, the other refused and logged with status
// 21.
TEST_P(AccessListsInHost, NumberAllowListRefusesOthersBeforeTheConversion)
{
    enableRule(1, "Inbound");
    setting(kHostIn, "ACLNumberFilter", "1");
    setting(kHostIn, "UnAuthNotify", "1");
    entry(kHostIn, "ACL_MobileNumber", "6421000");
    inboundSMS("6421000", "bob@example.com hello", QString(), "LISTED");
    inboundSMS("6427000", "bob@example.com hi", QString(), "STRANGER");

    const auto pass = runPass();
    EXPECT_EQ(pass.inboundSeen, 2) << log.join('\n').toStdString();
    EXPECT_EQ(pass.inboundRemoved, 2) << log.join('\n').toStdString();
    EXPECT_EQ(strings("SELECT ToAddress FROM GWQueue WHERE Direction = 'O'"), QStringList{"bob@example.com"})
        << "only the listed user's SMS is converted";
    EXPECT_EQ(strings("SELECT Status FROM TransLog WHERE MessageID = 'STRANGER'"), QStringList{"21"});
    EXPECT_EQ(strings("SELECT ToAddress || '|' || Body FROM SMSQueue WHERE Direction = 'O'"),
              QStringList{"6427000|" + UnauthorisedSMSText()});
    EXPECT_TRUE(log.join('\n').contains("failed ACL authentication"));

    // The second pass finds the refused item gone, so it has no cause for another notice.
    runPass();
    EXPECT_EQ(rowCount("SMSQueue"), 1) << "the rejection SMS goes out once";
}

// No filter mode is set, which means deny-list. "+6427000" loses its plus and begins with 6427, so
// it is refused, while 6421000 goes on to the conversion. Without UnAuthNotify no rejection SMS is
// queued.
TEST_P(AccessListsInHost, NetworkDenyListRefusesItsPrefixes)
{
    enableRule(1, "Inbound");
    // The list row holds the PrefixID returned by networkPrefix, not the digits themselves.
    entry(kHostIn, "ACL_Network", networkPrefix("Telecom", "6427"));
    inboundSMS("6421000", "bob@example.com hello", QString(), "OTHERNET");
    inboundSMS("+6427000", "bob@example.com hi", QString(), "DENIED");

    runPass();
    EXPECT_EQ(rowCount("SMSQueue"), 0) << log.join('\n').toStdString();
    EXPECT_EQ(strings("SELECT ToAddress FROM GWQueue"), QStringList{"bob@example.com"});
    EXPECT_EQ(strings("SELECT Status FROM TransLog WHERE MessageID = 'DENIED'"), QStringList{"21"});
}

TEST_P(AccessListsInHost, DomainAllowListRefusesOtherDomainsWithTheRejectionEmail)
{
    enableRule(1, "Outbound");
    registryValue("Services\\Portway", "OutboundService", "1");
    setting(kHostOut, "ACLDomainFilter", "1");
    setting(kHostOut, "UnAuthNotify", "1");
    entry(kHostOut, "ACL_Domain", "Example.COM");
    mailUser("joe", "joe@example.com");
    mailUser("mal", "mal@other.org");
    userMail("JOE@example.com", "6421000@tesselserver.domain", "Hello", "from joe");
    userMail("mal@other.org", "6421000@tesselserver.domain", "Hi", "from mal");

    const auto pass = runPass();
    EXPECT_EQ(pass.outboundRemoved, 2) << log.join('\n').toStdString();
    EXPECT_EQ(strings("SELECT ToAddress FROM SMSQueue WHERE Direction = 'O'"), QStringList{"6421000"})
        << "the listed domain's mail reaches the conversion";
    EXPECT_EQ(strings("SELECT ToAddress || '|' || Subject FROM GWQueue WHERE Direction = 'O'"),
              QStringList{"mal@other.org|Undeliverable: Hi"});
}

// Cases written with TEST_P run only when their suite is instantiated with parameters.
TESSEL_ON_BOTH_DATABASES(AccessListsInHost);

} // namespace
} // namespace tessel::pallor1
