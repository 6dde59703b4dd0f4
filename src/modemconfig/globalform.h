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

// A number box of the window and the numbers the driver takes in it.
struct NumberRange {
    const char* what; // as the window names the box
    const char* unit; // "" for a plain count
    int low;
    int high;
};
inline constexpr NumberRange kTimeOutRange{"Timeout", "seconds", 10, 60};
inline constexpr NumberRange kRetriesRange{"Retransmission Attempts", "", 1, 99};
inline constexpr NumberRange kStateCheckRange{"State Check Interval", "minutes", 0, 60};

// Whether a number typed is one the window takes: blanks aside, a decimal
// number whose nearest whole number lies in the range.
bool numberTaken(const QString& text, const NumberRange& range);
// "The Timeout must be a number of seconds from 10 to 60."
QString numberRefusal(const NumberRange& range);

// The stored settings through the driver's own loader, as they are stored:
// a value the operator leaves alone is written back as it was.
GlobalForm loadGlobalForm();

// Writes the twelve values in their order, a number as the whole number the
// driver reads. Returns the reason when a write failed; every value is
// still tried.
std::optional<QString> saveGlobalForm(const GlobalForm& form, ValueWriter& writer);

} // namespace tessel::modemconfig
