#pragma once

#include "platform/phoneadaptor/phonelibrarysettings.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <gammu.h>

// Conversions between libGammu's values and the adaptors' own.
namespace tessel::phoneadaptor::gammu {

// The library's text form: UCS-2 big-endian, ended by two zero bytes.
QByteArray toLibraryText(const QString& text);
QString fromLibraryText(const unsigned char* text);

// The service centre's time stamp as ISO text with its offset; empty when
// the message has none.
QString timeStampText(const GSM_DateTime& stamp);

// The adaptor's last error code for a failed library call: the empty slot,
// the communications fault, the phone that is not ready, or the library's
// own number for anything else.
qint32 lastErrorFor(GSM_Error error);
// A failure that means the phone is out of reach.
bool isCommsFailure(GSM_Error error);
// The connection setting that a failed connection shows wrong, if any.
RefusedSetting refusedSetting(GSM_Error error);
// The library has no such call for this phone: the value is unknown.
bool isUnsupported(GSM_Error error);

// Network service for the registration state.
bool serviceAvailable(GSM_NetworkInfo_State state);
// 1 (low) or 0; a battery of unknown charge is not low.
qint32 batteryState(const GSM_BatteryCharge& charge);
// False only on battery or with a power fault.
bool powerConnected(GSM_ChargeState state);
// 0 none, 1 low, 2..4 better; an unknown strength (-1) counts as 2.
qint32 signalLevel(int percent);

} // namespace tessel::phoneadaptor::gammu
