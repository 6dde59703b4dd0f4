#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tessel::modemconfig {

// One modem's settings as the device dialog holds them: every value as the
// text that is stored under the device's key (codes for the choice lists,
// "1"/"0" for check boxes), the PIN in clear.
struct DeviceForm {
    QString deviceName;
    QString enabled = QStringLiteral("1");
    QString baudRate = QStringLiteral("9600");
    QString parity = QStringLiteral("N");
    QString dataBits = QStringLiteral("8");
    QString stopBits = QStringLiteral("1");
    QString handshaking = QStringLiteral("1");
    QString transmitPacing = QStringLiteral("1");
    QString sendDelay = QStringLiteral("0");
    QString userInit;
    QString scAddress;
    QString pin;
    QString direction = QStringLiteral("4");
    QString localNetwork = QStringLiteral("0");
    QString mode = QStringLiteral("0");
    QString encoding = QStringLiteral("0");
    QString concatenate = QStringLiteral("0");
    QString maxSegments = QStringLiteral("2");
    QString mi = QStringLiteral("2");
    QString mt = QStringLiteral("1");
    QString bm = QStringLiteral("0");
    QString ds = QStringLiteral("0");
    QString bfr = QStringLiteral("0");
    QString memory1 = QStringLiteral("SM");
    QString memory2;
    QString memory3;
    QString flushMemory = QStringLiteral("1");

    bool operator==(const DeviceForm&) const = default;
};

// A refused entry: the message box to show and the field to focus.
struct FormProblem {
    QString title;
    QString text;
    QString field; // the control's name, e.g. "txtPINNumber"
    bool critical = false;
};

// Checks the dialog's entries before they are stored, in the dialog's order,
// and applies its clamps (maximum segments 1..99, an empty Memory1 "SM",
// storage names upper-cased). otherNames are the names of the listed devices
// other than the one being edited. A port not yet mapped to a device file
// is no reason to refuse: the driver reports it when it starts.
std::optional<FormProblem> checkDeviceForm(DeviceForm& form, const QStringList& otherNames);

// An up or down button of a number box: one step towards limit, from 0 when
// the box holds no number.
QString spinValue(const QString& text, bool up, int limit);

// The new-message indication digits in the order of the dialog, each with its maximum.
struct IndicationDigit {
    const char* box;   // "txtMI"
    const char* label; // "mode:"
    int maximum;
};
inline constexpr IndicationDigit kIndicationDigits[] = {
    {"txtMI", "mode:", 3}, {"txtMT", "mt:", 3}, {"txtBM", "bm:", 3}, {"txtDS", "ds:", 2}, {"txtBFR", "bfr:", 1}};

} // namespace tessel::modemconfig
