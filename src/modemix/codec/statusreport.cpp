/*
 * Reads a delivery report from hexadecimal PDU text into a structure and words it as a log line.
 * One cursor passes over the fields in their stored order, so each read depends on those before it
 * having taken exactly their own octets. A field that is cut short or malformed throws inside the
 * reader, which catches it and returns nothing, so callers never see a partly filled report.
 */
#include "modemix/codec/statusreport.h"

#include "modemix/codec/hexoctets.h"
#include "modemix/codec/pdufields.h"
#include "modemix/codec/semioctets.h"

namespace tessel::modemix {

namespace {

QString Time(PduCursor& cursor)
{
    // Take has already ensured fourteen characters, so an empty result here means that one of them
    // is not a valid digit.
    const QString formatted = FormatTimeStamp(cursor.Take(7));
    if (formatted.isEmpty())
        throw PduUnreadable{};
    return formatted;
}

} // namespace

DeliveryOutcome OutcomeOfStatus(int status)
{
    // The bounds are exclusive: 0x1F is still delivered, 0x20 and 0x3F are pending, 0x40 is
    // failed.
    if (status < 0x20)
        return DeliveryOutcome::Delivered;
    if (status < 0x40)
        return DeliveryOutcome::Pending;
    return DeliveryOutcome::Failed;
}

QString DescribeStatusReport(const StatusReport& report)
{
    QString outcome;
    switch (report.outcome) {
    case DeliveryOutcome::Delivered: outcome = QStringLiteral("delivered"); break;
    case DeliveryOutcome::Pending: outcome = QStringLiteral("not yet delivered, still tried"); break;
    case DeliveryOutcome::Failed: outcome = QStringLiteral("not delivered"); break;
    }
    // The last four values go in through one call, which replaces them in a single pass; a
    // recipient name containing "%3" is therefore not taken for a placeholder.
    return QStringLiteral("Status report for message reference %1 to %2: %3 (status %4) at %5")
        .arg(report.messageReference)
        .arg(report.recipient, outcome, HexOctet(report.status), report.dischargeTime);
}

std::optional<StatusReport> ReadStatusReport(QStringView pdu)
{
    if (!IsHexOctets(pdu))
        return std::nullopt;
    try {
        PduCursor cursor(pdu);
        StatusReport report;
        const int scOctets = cursor.Octet();
        if (scOctets > kMaxServiceCentreOctets)
            return std::nullopt;
        // The length counts the type octet, so 7 means one type octet and 6 octets of up to 12
        // digits. With length 0 there is no type octet either, and the next octet is already the
        // message type.
        if (scOctets > 0) {
            cursor.Take(1);
            report.serviceCentre = ReadSemiOctets(cursor.Take(scOctets - 1));
        }
        // Only the two low bits give the message type; the flags above them are ignored.
        if ((cursor.Octet() & 0x03) != kStatusReportType)
            return std::nullopt;
        report.messageReference = cursor.Octet();
        const PduAddress recipient = ReadPduAddress(cursor);
        report.recipient = recipient.text;
        report.recipientType = recipient.type;
        report.serviceCentreTime = Time(cursor);
        report.dischargeTime = Time(cursor);
        report.status = cursor.Octet();
        report.outcome = OutcomeOfStatus(report.status);
        // The optional parameter indicator and user data that may follow
        // carry nothing this report needs.
        return report;
    } catch (const PduUnreadable&) {
        return std::nullopt;
    }
}

} // namespace tessel::modemix
