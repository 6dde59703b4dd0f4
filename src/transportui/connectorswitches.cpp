/*
 * Reads and writes the on/off items of the two device connectors and ties switching one on to
 * switching the other off. toggle() picks the writes from the connector and its present state;
 * before the phone goes on, the support check and then the confirmation can stop it with nothing
 * written. Where two items change they are written one after the other, so their order decides
 * what a failure in between leaves behind.
 */
#include "transportui/connectorswitches.h"

#include "common/data/datahandler.h"
#include "linkwell/settings/settingsfields.h"
#include "linkwell/settings/phonesettings.h"

namespace tessel::transportui {

namespace {

const QString kModem = QStringLiteral("Modx_Enabled");
const QString kAdaptor = QStringLiteral("Hlnk_Enabled");

// Only the number 1 means on. Text that is no whole number gives an empty optional, which never
// equals 1, so it counts as off.
bool isOn(DataHandler& data, const QString& item, const char* defaultValue)
{
    return linkwell::settings::WholeNumber(
               data.ReadConfItem(linkwell::settings::kCategory, item, QLatin1String(defaultValue)))
        == 1;
}

bool write(DataHandler& data, const QString& item, bool on)
{
    return data.WriteConfItem(linkwell::settings::kCategory, item, on ? QStringLiteral("1") : QStringLiteral("0"),
                              false);
}

} // namespace

QList<ConnectorRow> ConnectorSwitches::load(DataHandler& data)
{
    return {{connector::Modem, QStringLiteral("Modemix Library"), isOn(data, kModem, "1")},
            {connector::PhoneAdaptor, QStringLiteral("Handlink Library"), isOn(data, kAdaptor, "0")}};
}

ToggleOutcome ConnectorSwitches::toggle(DataHandler& data, int objectId, bool on, const SupportCheck& adaptorSupport,
                                        QString* why, const Confirmation& confirmAdaptor)
{
    bool written = true;
    if (objectId == connector::Modem) {
        if (on) {
            written = write(data, kModem, false);
        } else {
            // The other connector is switched off only once this one is on.
            written = write(data, kModem, true) && write(data, kAdaptor, false);
        }
    } else if (objectId == connector::PhoneAdaptor) {
        if (on) {
            written = write(data, kAdaptor, false);
        } else {
            const QString problem = adaptorSupport(data);
            if (!problem.isEmpty()) {
                if (why)
                    *why = problem;
                return ToggleOutcome::SupportMissing;
            }
            if (confirmAdaptor && !confirmAdaptor())
                return ToggleOutcome::Declined;
            // If the first write fails, the second is not tried and the phone's item stays as it
            // was; if the second fails, the modem is already off.
            written = write(data, kModem, false) && write(data, kAdaptor, true);
        }
    }
    return written ? ToggleOutcome::Written : ToggleOutcome::WriteFailed;
}

QString ConnectorSwitches::adaptorSupportProblem(DataHandler& data)
{
    // The transport service refuses to start the connector for the same reason.
    linkwell::settings::PhoneAdaptorSettings phone;
    phone.Load(data);
    return phone.Problem();
}

} // namespace tessel::transportui
