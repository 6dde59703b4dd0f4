#pragma once

#include "ui/messageboxes.h"

#include <QString>

class QWidget;

namespace tessel::modemconfig {

// The administration side of opening the modem configuration: asks the modem
// driver for Configure, which shows its window in the driver's process (without
// device discovery while the driver serves the SMS transport service). A driver
// that refuses with 70 has the operator told to stop that service first; any
// other failure ends the action quietly. Returns the window's caption, empty
// when none was opened.
QString openModemConfiguration(ui::MessageBoxes& boxes, QWidget* parent);

} // namespace tessel::modemconfig
