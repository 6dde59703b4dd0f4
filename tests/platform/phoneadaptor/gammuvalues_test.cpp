// The conversions between libGammu's values and the adaptors' own.
#include "platform/phoneadaptor/adaptorcodes.h"
#include "platform/phoneadaptor/gammuvalues.h"

#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using namespace phoneadaptor;

TEST(GammuValues, LibraryErrorsBecomeTheCodesTheListenerActsOn)
{
    struct Case {
        GSM_Error error;
        qint32 lastError;
    };
    // A slot that is empty and a location that does not exist give one code, so a reader going
    // through the slots treats both alike. The four communications errors also merge into one, the
    // code a call gets when the phone is gone or does not answer in time.
    for (const Case& c : {Case{ERR_EMPTY, code::SlotEmpty}, Case{ERR_INVALIDLOCATION, code::SlotEmpty},
                          Case{ERR_TIMEOUT, code::CommsFault}, Case{ERR_DEVICENOTEXIST, code::CommsFault},
                          Case{ERR_DEVICEWRITEERROR, code::CommsFault}, Case{ERR_NOTCONNECTED, code::CommsFault},
                          Case{ERR_PHONEOFF, code::PhoneNotReady}, Case{ERR_SECURITYERROR, code::PhoneNotReady},
                          Case{ERR_NETWORK_ERROR, code::PhoneNotReady},
                          // Anything else keeps the library's own number, so the report names it.
                          Case{ERR_UNKNOWN, qint32(ERR_UNKNOWN)}, Case{ERR_NOTSUPPORTED, qint32(ERR_NOTSUPPORTED)}}) {
        SCOPED_TRACE(GSM_ErrorString(c.error));
        EXPECT_EQ(gammu::lastErrorFor(c.error), c.lastError);
    }
}

TEST(GammuValues, StatusReadingsBecomeTheAdaptorsLevels)
{
    struct Signal {
        int percent;
        qint32 level;
    };
    // The pairs sit on both sides of a step: 20 is the last percent of level 1 and 21 the first of
    // level 2, 80 ends level 3 and 81 starts level 4. Only 0 percent gives level 0. A reading of
    // -1 gives the middle level, 2, not none.
    for (const Signal& s : {Signal{0, 0}, Signal{1, 1}, Signal{20, 1}, Signal{21, 2}, Signal{42, 2}, Signal{80, 3},
                            Signal{81, 4}, Signal{100, 4}, Signal{-1, 2}}) {
        SCOPED_TRACE(s.percent);
        EXPECT_EQ(gammu::signalLevel(s.percent), s.level);
    }
    struct Battery {
        int percent;
        qint32 state;
    };
    // State 1 covers 0 to 15 percent. A reading of -1 must not fall in with the low ones: it gives
    // 0, as a full battery does.
    for (const Battery& b : {Battery{-1, 0}, Battery{0, 1}, Battery{15, 1}, Battery{16, 0}, Battery{100, 0}}) {
        SCOPED_TRACE(b.percent);
        GSM_BatteryCharge charge{};
        charge.BatteryPercent = b.percent;
        EXPECT_EQ(gammu::batteryState(charge), b.state);
    }
    EXPECT_FALSE(gammu::powerConnected(GSM_BatteryPowered));
    EXPECT_FALSE(gammu::powerConnected(GSM_PowerFault));
    // GSM_BatteryNotConnected belongs here because a phone that runs without a battery has to be
    // fed from outside.
    for (GSM_ChargeState mains : {GSM_BatteryConnected, GSM_BatteryCharging, GSM_BatteryNotConnected, GSM_BatteryFull})
        EXPECT_TRUE(gammu::powerConnected(mains));
    EXPECT_TRUE(gammu::serviceAvailable(GSM_HomeNetwork));
    EXPECT_TRUE(gammu::serviceAvailable(GSM_RoamingNetwork));
    // A phone still asking for a network has no service yet.
    for (GSM_NetworkInfo_State none : {GSM_NoNetwork, GSM_RegistrationDenied, GSM_NetworkStatusUnknown,
                                       GSM_RequestingNetwork})
        EXPECT_FALSE(gammu::serviceAvailable(none));
}

TEST(GammuValues, TextAndTimeStampsKeepWhatThePhoneHolds)
{
    const QString text = QStringLiteral("Grüße € ok \U0001F600");
    const QByteArray library = gammu::toLibraryText(text);
    // The size counts UTF-16 units and a two-byte terminator. The emoji is a surrogate pair, so
    // the text has 13 units and the result (13 + 1) * 2 = 28 bytes.
    EXPECT_EQ(library.size(), (text.size() + 1) * 2);
    EXPECT_EQ(gammu::fromLibraryText(reinterpret_cast<const unsigned char*>(library.constData())), text);
    EXPECT_EQ(gammu::fromLibraryText(reinterpret_cast<const unsigned char*>("\0\0")), QString());

    GSM_DateTime stamp{};
    EXPECT_EQ(gammu::timeStampText(stamp), QString()) << "no stamp";
    stamp.Year = 2026;
    stamp.Month = 12;
    stamp.Day = 16;
    stamp.Hour = 9;
    stamp.Minute = 5;
    stamp.Second = 7;
    // The zone is in seconds: 46800 becomes +13:00, and the hour stays 9 because the stamp is
    // local time.
    stamp.Timezone = 13 * 3600;
    EXPECT_EQ(gammu::timeStampText(stamp), QStringLiteral("2026-12-16T09:05:07+13:00"));
    stamp.Timezone = 0;
    EXPECT_EQ(gammu::timeStampText(stamp), QStringLiteral("2026-12-16T09:05:07Z"));
}

} // namespace
} // namespace tessel::test
