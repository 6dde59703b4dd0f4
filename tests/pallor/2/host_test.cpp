// The content rules end to end: libpallor_2.so ahead of the conversion rule
// in the rules host, on SQLite and PostgreSQL.
#include "common/text/qstringprint.h"
#include "pallor/1/hostfixture.h"

#include <gtest/gtest.h>

namespace tessel::pallor2 {
namespace {

// The configuration categories under which the tests store the settings and rows for each
// direction.
const QString kHostIn = QStringLiteral("Pallor2_Inbound");
const QString kHostOut = QStringLiteral("Pallor2_Outbound");

class ContentRulesInHost : public test::HostTest {
protected:
    void SetUp() override
    {
        // The base class has to set up first, as this override replaces its SetUp and the next
        // call builds on it.
        HostTest::SetUp();
        convertAddressedSMS();
    }
};

TEST_P(ContentRulesInHost, HandOffKeepsTheSmsAtStatusSevenAndForwardingMailsIt)
{
    enableRule(2, "Inbound");
    setting(kHostIn, "SMS_ECL_HandOff", "2");
    // The row order by text is 11, 12, 5. The broken row would therefore be tried before Weather
    // if its switch "on" were accepted.
    entry(kHostIn, "SMS_ECL_CONTENT", "12|Weather|1|RAIN|1|0|");
    entry(kHostIn, "SMS_ECL_CONTENT", "11|Broken|1|RAIN|on|0|");
    entry(kHostIn, "SMS_ECL_CONTENT", "5|Desk|0|please forward|1|1|desk@example.com");
    // One SMS for each path: the first is handed off, the second is forwarded although it carries
    // a reply target, and the third meets no criterion and goes on to the conversion with the
    // address in its own text.
    inboundSMS("6421000", "Heavy RAIN tomorrow", QString(), "RAINY");
    inboundSMS("6421000", "Please forward this", "0123456789ABCDEF0123456789ABCDEF", "FORWARD");
    inboundSMS("6421000", "bob@example.com plain", QString(), "PLAIN");

    runPass();
    // Only the handed-off SMS is still queued, with the ID of its criterion as the subject.
    EXPECT_EQ(strings("SELECT Status || '|' || Subject || '|' || ToAddress FROM SMSQueue"),
              QStringList{"7|12|ECL_Weather@TesselServer"})
        << log.join('\n').toStdString();
    EXPECT_EQ(strings("SELECT ToAddress FROM GWQueue ORDER BY ToAddress"),
              (QStringList{"bob@example.com", "desk@example.com"}))
        << "the handed-off SMS makes no e-mail; the forward and the plain one do";
    EXPECT_EQ(log.filter("Enabled field that is not a number").size(), 1)
        << "the faulty row is reported once and the others still work";
    EXPECT_EQ(strings("SELECT ToName || '|' || Status FROM TransLog WHERE MessageID = 'RAINY'"),
              QStringList{"ECL_Weather|1"});

    // The handed-off SMS is still in the queue, so a second pass could pick it up again.
    runPass();
    EXPECT_EQ(rowCount("GWQueue"), 2) << "a handed-off SMS is not handled again";
}

TEST_P(ContentRulesInHost, KeywordsRemoveWithOrWithoutTheReport)
{
    enableRule(2, "Outbound");
    entry(kHostOut, "EMAIL_ECL_CONTENT", "FREE|1");
    entry(kHostOut, "EMAIL_ECL_CONTENT", "quiet|0");
    mailUser("joe", "joe@example.com");
    // The first mail has its keyword in the subject, the second in the body.
    userMail("joe@example.com", "6421000@tesselserver.domain", "FREE offer", "buy");
    userMail("joe@example.com", "6421000@tesselserver.domain", "hush", "keep quiet");

    const auto pass = runPass();
    EXPECT_EQ(pass.outboundRemoved, 2) << log.join('\n').toStdString();
    EXPECT_EQ(rowCount("SMSQueue"), 0) << "neither reaches the conversion";
    // Two mails were removed but only one report exists, since "quiet" has its flag at 0.
    EXPECT_EQ(strings("SELECT FromAddress || '|' || ToAddress || '|' || Subject FROM GWQueue"),
              QStringList{"postmaster|joe@example.com|Undeliverable:FREE offer"});
    EXPECT_TRUE(log.join('\n').contains("message removed. Origin address: joe@example.com"));
}

TESSEL_ON_BOTH_DATABASES(ContentRulesInHost);

} // namespace
} // namespace tessel::pallor2
