#pragma once

#include "modemconfig/devicestore.h"

#include <QString>
#include <optional>

namespace tessel::modemconfig {

// The driver's global modem settings as the configuration window holds them:
// the texts that are stored under Modx Connector. The AutoConfig serial
// values and the DSR check are carried without being shown.
struct GlobalForm {
    QString commsMode = QStringLiteral("0"); // "0" AutoConfig, "1" manual device list
    QString autoBaudRate = QStringLiteral("9600");
    QString autoParity = QStringLiteral("N");
    QString autoDataBits = QStringLiteral("8");
    QString autoStopBits = QStringLiteral("1");
    QString timeOut = QStringLiteral("20");
    QString retries = QStringLiteral("3");
    QString stateChkInterval = QStringLiteral("1");
    bool batteryLevelCheck = false;
    bool chargerCheck = false;
    bool dsrCheck = false;
    bool comPortLogging = false;

    bool operator==(const GlobalForm&) const = default;
};

// The corrections of the retries and the state check interval as the
// operator types. A text that is not a number gives the box's default; a
// number outside the range gives the bound the window shows for it (a state
// check interval above 60 falls back to 1). A number within the range is
// kept as typed.
QString correctRetries(const QString& text);
QString correctStateCheckInterval(const QString& text);

// Whether a time-out typed is a number of seconds the window takes, 10 to 60.
bool timeOutTaken(const QString& text);
inline constexpr int kMinTimeOut = 10;
inline constexpr int kMaxTimeOut = 60;

// The stored settings through the driver's own loader, as they are stored:
// a value the operator leaves alone is written back as it was.
GlobalForm loadGlobalForm();

// Writes the twelve values in their order, a number as the whole number the
// driver reads. Returns the reason when a write failed; every value is
// still tried.
std::optional<QString> saveGlobalForm(const GlobalForm& form, ValueWriter& writer);

} // namespace tessel::modemconfig
