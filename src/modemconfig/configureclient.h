#pragma once

#include "ui/messageboxes.h"

#include <QString>
#include <functional>

class QWidget;

namespace tessel::modemconfig {

// Opens the modem configuration window in this program's own process: the
// driver that serves the SMS transport service runs without a display, and
// the settings are files that it reads at its next start. While the driver
// runs it has the ports open, so the window opens with device discovery off.
// Returns the window's caption; a failure is shown in a box, and the caption
// is then empty.
QString openModemConfiguration(ui::MessageBoxes& boxes, QWidget* parent);

// The same with the window's opener given (it gets whether discovery is
// allowed and returns the caption), so that its failures can be shown.
using ConfigurationShower = std::function<QString(bool discoveryAllowed)>;
QString openModemConfiguration(ui::MessageBoxes& boxes, QWidget* parent, const ConfigurationShower& show);

// Whether the modem driver's program is running (for the transport service,
// or still for a window it showed).
bool modemDriverRuns();

} // namespace tessel::modemconfig
