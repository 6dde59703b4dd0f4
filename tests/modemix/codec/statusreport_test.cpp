/*
 * Checks ReadStatusReport against one complete report, variants of it and a report with other
 * optional fields. The reader either fills in all fields or gives no value, so damaged input must
 * never yield half a report. Numbers and times are stored with the digits of each octet swapped,
 * which is why the hex text and the expected values look different.
 */
#include "modemix/codec/statusreport.h"

#include "common/text/qstringprint.h"

#include <gtest/gtest.h>

namespace {

using namespace tessel::modemix;

// Service centre +27381000015, type 06 (status report), reference 0x2A,
// recipient +27838890001, centre time 99/03/29 15:16:59 +2h, discharge time
// 99/03/29 15:17:50 +2h, then the status octet.
const QString kReport = QStringLiteral("07917283010010F5062A0B917238880900F1993092516195809930925171058000");

// The digits of each octet are swapped: 72 83 01 00 10 F5 reads 27381000015, with F as filler for
// the odd count.
TEST(StatusReport, ReadsEveryField)
{
    const std::optional<StatusReport> report = ReadStatusReport(kReport);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->messageReference, 0x2A);
    EXPECT_EQ(report->recipient, QStringLiteral("27838890001"));
    EXPECT_EQ(report->recipientType, 0x91);
    EXPECT_EQ(report->serviceCentre, QStringLiteral("27381000015"));
    // The zone counts quarter hours, so +08 is two hours.
    EXPECT_EQ(report->serviceCentreTime, QStringLiteral("99/03/29,15:16:59+08"));
    EXPECT_EQ(report->dischargeTime, QStringLiteral("99/03/29,15:17:50+08"));
    EXPECT_EQ(report->status, 0);
    EXPECT_EQ(report->outcome, DeliveryOutcome::Delivered);
}

// The rows sit on both sides of each change of outcome: 1F is still delivered and 20 pending, 3F
// still pending and 40 failed.
TEST(StatusReport, StatusValuesGiveTheOutcome)
{
    struct Row {
        const char* status;
        DeliveryOutcome outcome;
    };
    const Row rows[] = {
        {"00", DeliveryOutcome::Delivered}, {"01", DeliveryOutcome::Delivered}, {"02", DeliveryOutcome::Delivered},
        {"1F", DeliveryOutcome::Delivered}, {"20", DeliveryOutcome::Pending},   {"21", DeliveryOutcome::Pending},
        {"3F", DeliveryOutcome::Pending},   {"40", DeliveryOutcome::Failed},    {"41", DeliveryOutcome::Failed},
        {"5F", DeliveryOutcome::Failed},    {"60", DeliveryOutcome::Failed},    {"63", DeliveryOutcome::Failed},
        {"80", DeliveryOutcome::Failed},    {"FF", DeliveryOutcome::Failed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        // The status is the last octet of kReport, so replacing the last two digits changes
        // nothing else.
        const std::optional<StatusReport> report = ReadStatusReport(kReport.left(kReport.size() - 2) + row.status);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, QString::fromLatin1(row.status).toInt(nullptr, 16));
        EXPECT_EQ(report->outcome, row.outcome);
    }
}

TEST(StatusReport, FormsNetworksSend)
{
    // No service centre; a national recipient of odd length; a zone of -5h;
    // the parameter indicator and user data after the status.
    const std::optional<StatusReport> report
        = ReadStatusReport(QStringLiteral("00060509A110325476F899211332959580992113329595"
                                          "0A4107000002C834"));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->serviceCentre, QString());
    EXPECT_EQ(report->messageReference, 5);
    // The recipient is text, so its leading zero survives.
    EXPECT_EQ(report->recipient, QStringLiteral("012345678"));
    EXPECT_EQ(report->serviceCentreTime, QStringLiteral("99/12/31,23:59:59+08"));
    // The zone octet 0A swaps to A0. The top bit of its first digit is the minus sign and leaves
    // 2, giving -20 quarter hours.
    EXPECT_EQ(report->dischargeTime, QStringLiteral("99/12/31,23:59:59-20"));
    EXPECT_EQ(report->outcome, DeliveryOutcome::Failed);
    // The status appears in hex, as in the PDU: 41, not 65.
    EXPECT_EQ(DescribeStatusReport(*report),
              QStringLiteral("Status report for message reference 5 to 012345678: not delivered (status 41) at "
                             "99/12/31,23:59:59-20"));
}

TEST(StatusReport, WhatIsNoWholeReport)
{
    // Positions count hex digits: the type is at 16, the recipient's length at 20 and the
    // discharge time at 50. Changing one field at a time shows that each is checked on its own.
    // The last row announces a service centre longer than the 11 octets an address there can take.
    const QString rows[] = {
        QString(),
        kReport.left(kReport.size() - 2),                                   // no status
        kReport.left(40),                                                   // cut in the recipient
        QString(kReport).replace(16, 2, QStringLiteral("04")),              // a deliver
        QString(kReport).replace(16, 2, QStringLiteral("01")),              // a submit
        QString(kReport).replace(50, 1, QStringLiteral("F")),               // a time stamp digit that is none
        QString(kReport).replace(20, 2, QStringLiteral("FF")),              // recipient of 255 digits
        kReport + QStringLiteral("0"),                                      // odd length
        QStringLiteral("0C") + kReport.mid(2),                              // centre of 12 octets
    };
    for (const QString& pdu : rows) {
        SCOPED_TRACE(pdu.toStdString());
        EXPECT_FALSE(ReadStatusReport(pdu));
    }
}

} // namespace
