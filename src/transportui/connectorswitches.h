#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace tessel {
class DataHandler;
}

namespace tessel::transportui {

// The switches of the transport service's two device connectors,
// configuration items of the category "Linkwell": Modx_Enabled (the GSM
// modem driver, on by default) and Hlnk_Enabled (the phone adaptor, off by
// default). Switching one on switches the other off; switching one off
// writes only its own item. The service reads them when it starts.
namespace connector {
inline constexpr int Modem = 1;
inline constexpr int PhoneAdaptor = 2;
} // namespace connector

struct ConnectorRow {
    int objectId;
    QString name; // "Modemix Library", "Handlink Library"
    bool enabled;
};

enum class ToggleOutcome {
    Written,
    SupportMissing, // the phone adaptor has no phone library configured: nothing written
    Declined,       // the operator kept the phone adaptor off: nothing written
    WriteFailed,    // a write failed; the items hold what the store kept
};

class ConnectorSwitches {
public:
    // Why the phone adaptor cannot be used here; empty when it can.
    using SupportCheck = std::function<QString(DataHandler& data)>;

    static QList<ConnectorRow> load(DataHandler& data);
    // Asked before the phone adaptor goes on, once its support is there;
    // false keeps it off.
    using Confirmation = std::function<bool()>;

    // Turns the connector on when it is off, off when it is on. WHY receives
    // the support check's answer when it refused.
    static ToggleOutcome toggle(DataHandler& data, int objectId, bool isOn, const SupportCheck& adaptorSupport,
                                QString* why = nullptr, const Confirmation& confirmAdaptor = {});

    // The phone adaptor's settings name a phone library and a device.
    static QString adaptorSupportProblem(DataHandler& data);
};

} // namespace tessel::transportui
