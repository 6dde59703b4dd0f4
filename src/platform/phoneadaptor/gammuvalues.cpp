/*
 * Translates between libGammu's values and the adaptors' own: text, time stamps, error codes and
 * phone readings. The functions keep no state and do not talk to the phone, so they can be called
 * in any order. The test for communications failures serves two ends, the code reported to callers
 * and the phone class's decision to drop its connection, so a change to its list affects both.
 */
#include "platform/phoneadaptor/gammuvalues.h"

#include "platform/phoneadaptor/adaptorcodes.h"

#include <QDateTime>
#include <QTimeZone>

namespace tessel::phoneadaptor::gammu {

namespace {
// A battery at or below this charge is low.
constexpr int kLowBatteryPercent = 15;
} // namespace

QByteArray toLibraryText(const QString& text)
{
    QByteArray bytes;
    bytes.reserve((text.size() + 1) * 2);
    // The high octet goes first, and two zero octets end the text: "A" becomes 00 41 00 00.
    for (const QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    bytes.append('\0');
    bytes.append('\0');
    return bytes;
}

QString fromLibraryText(const unsigned char* text)
{
    QString result;
    // Both octets of a pair must be zero to end the text, since Latin letters have a zero high
    // octet. No length is checked, so the buffer must contain that end.
    for (int i = 0; text[i] != 0 || text[i + 1] != 0; i += 2)
        result.append(QChar(char16_t((text[i] << 8) | text[i + 1])));
    return result;
}

QString timeStampText(const GSM_DateTime& stamp)
{
    if (stamp.Year == 0)
        return QString();
    // The offset is in seconds: 7200 gives a stamp ending in +02:00.
    const QDateTime time(QDate(stamp.Year, stamp.Month, stamp.Day), QTime(stamp.Hour, stamp.Minute, stamp.Second),
                         Qt::OffsetFromUTC, stamp.Timezone);
    return time.isValid() ? time.toString(Qt::ISODate) : QString();
}

qint32 lastErrorFor(GSM_Error error)
{
    if (error == ERR_EMPTY || error == ERR_INVALIDLOCATION)
        return code::SlotEmpty;
    if (isCommsFailure(error))
        return code::CommsFault;
    switch (error) {
    case ERR_PHONEOFF:
    case ERR_SECURITYERROR:
    case ERR_INSIDEPHONEMENU:
    case ERR_WORKINPROGRESS:
    case ERR_EMPTYSMSC:
    case ERR_NETWORK_ERROR:
        return code::PhoneNotReady;
    default:
        // An error without a code of its own passes through as the library's number.
        return qint32(error);
    }
}

bool isCommsFailure(GSM_Error error)
{
    switch (error) {
    case ERR_DEVICEOPENERROR:
    case ERR_DEVICELOCKED:
    case ERR_DEVICENOTEXIST:
    case ERR_DEVICEBUSY:
    case ERR_DEVICENOPERMISSION:
    case ERR_DEVICENODRIVER:
    case ERR_DEVICENOTWORK:
    case ERR_DEVICEDTRRTSERROR:
    case ERR_DEVICECHANGESPEEDERROR:
    case ERR_DEVICEWRITEERROR:
    case ERR_DEVICEREADERROR:
    case ERR_DEVICEPARITYERROR:
    case ERR_TIMEOUT:
    case ERR_NOTCONNECTED:
    case ERR_ABORTED:
        return true;
    default:
        return false;
    }
}

RefusedSetting refusedSetting(GSM_Error error)
{
    switch (error) {
    case ERR_UNKNOWNCONNECTIONTYPESTRING:
        return RefusedSetting::Connection;
    case ERR_UNKNOWNMODELSTRING:
        return RefusedSetting::Model;
    case ERR_DEVICENOTEXIST:
    case ERR_DEVICEOPENERROR:
    case ERR_DEVICENOPERMISSION:
    case ERR_DEVICENODRIVER:
        return RefusedSetting::Device;
    // A time-out or a locked device says nothing against the settings, so no setting is blamed.
    default:
        return RefusedSetting::None;
    }
}

bool isUnsupported(GSM_Error error)
{
    return error == ERR_NOTSUPPORTED || error == ERR_NOTIMPLEMENTED;
}

bool serviceAvailable(GSM_NetworkInfo_State state)
{
    return state == GSM_HomeNetwork || state == GSM_RoamingNetwork;
}

qint32 batteryState(const GSM_BatteryCharge& charge)
{
    // A negative percentage means unknown and is not low: 15 gives 1, while 16 and -1 give 0.
    return charge.BatteryPercent >= 0 && charge.BatteryPercent <= kLowBatteryPercent ? 1 : 0;
}

bool powerConnected(GSM_ChargeState state)
{
    return state != GSM_BatteryPowered && state != GSM_PowerFault;
}

qint32 signalLevel(int percent)
{
    // An unknown strength gets the middle level. The upper bounds are inclusive: 20 gives 1, 21
    // gives 2 and 81 gives 4.
    if (percent < 0)
        return 2;
    if (percent == 0)
        return 0;
    if (percent <= 20)
        return 1;
    if (percent <= 50)
        return 2;
    if (percent <= 80)
        return 3;
    return 4;
}

} // namespace tessel::phoneadaptor::gammu
