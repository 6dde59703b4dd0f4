#pragma once

#include "modemconfig/deviceform.h"
#include "modemconfig/profilefile.h"

#include <QString>
#include <QStringList>

namespace tessel::modemconfig {

// The speeds of the dialog's list: those the driver opens a port with.
const QStringList& baudRateTexts();

// The device dialog's defaults; the name, the enabled flag, transmit pacing,
// the service centre, the PIN and the send delay are kept from current.
DeviceForm resetToDefaults(const DeviceForm& current);

// The one-digit boxes of the new-message indication: a text that is no
// number gives "0", a longer text its first character (again "0" when that
// is no digit), a digit above maximum the maximum.
QString clampDigit(const QString& text, int maximum);

// A storage name box: its first two characters, upper-cased.
QString storageName(const QString& text);

// The form after choosing profile: the defaults, then every value the
// profile gives, with the rules the dialog applies to a typed value. A value
// the dialog cannot take (a rate not in its list, a mode other than 0 or 1, a
// send delay that is no whole number) is passed over.
DeviceForm applyProfile(const DeviceForm& current, const ModemProfile& profile);

} // namespace tessel::modemconfig
