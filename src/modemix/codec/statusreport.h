#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// An SMS-STATUS-REPORT (3GPP TS 23.040), as a modem in PDU mode reports it:
// what the service centre says became of a message sent with a status
// report requested.
namespace tessel::modemix {

enum class DeliveryOutcome {
    Delivered, // 0x00 to 0x1F: the transaction is complete
    Pending,   // 0x20 to 0x3F: a temporary error, the centre still tries
    Failed,    // 0x40 and above: permanent, or temporary with no more tries
};

struct StatusReport {
    int messageReference = 0;    // TP-MR of the submitted message
    QString recipient;           // digits, no "+"
    int recipientType = 0;       // type of address
    QString serviceCentre;       // digits of the service centre, empty when left out
    QString serviceCentreTime;   // "yy/MM/dd,hh:mm:ss+zz", zone in quarter hours
    QString dischargeTime;       // the same form: delivery, or the last attempt
    int status = 0;              // TP-ST
    DeliveryOutcome outcome = DeliveryOutcome::Failed;
};

// The report in a PDU text (service-centre part first); nothing when the PDU
// is not a whole status report.
std::optional<StatusReport> ReadStatusReport(QStringView pdu);

// One line for the log: reference, recipient, outcome with the status value
// and the discharge time.
QString DescribeStatusReport(const StatusReport& report);

// TP-ST as the three outcomes; the reserved values (0x80 and above) count as
// failed, as a refusal of the service.
DeliveryOutcome OutcomeOfStatus(int status);

} // namespace tessel::modemix
