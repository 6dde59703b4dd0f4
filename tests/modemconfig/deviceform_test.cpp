// The device dialog's checks on OK: the first failing one is reported.
#include "modemconfig/deviceform.h"

#include <gtest/gtest.h>

namespace tessel::modemconfig {
namespace {

// Feeds checkDeviceForm a form that would pass, altered in one respect per case, and compares the
// control it blames with the one expected. A case carries a name, a function that makes the change
// and the expected control, and the parametrised test applies them in that order. A separate test
// covers the values the check corrects in the caller's form instead of refusing.
struct FormCase {
    // Ends up in the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(DeviceForm&);
    const char* field; // "" when the form passes
};

class DeviceChecks : public ::testing::TestWithParam<FormCase> {};

TEST_P(DeviceChecks, ReportsTheFieldAtFault)
{
    const FormCase& c = GetParam();
    DeviceForm form;
    // The default form gets a name other than the one listed as taken, so the change made by the
    // case is the only possible fault.
    form.deviceName = QStringLiteral("Modem 1");
    c.change(form);
    const auto problem = checkDeviceForm(form, {QStringLiteral("Modem 2")});
    if (*c.field == '\0') {
        // The text is read only if the expectation fails, which is exactly when there is a problem
        // to read it from.
        EXPECT_FALSE(problem.has_value()) << problem->text.toStdString();
    } else {
        ASSERT_TRUE(problem.has_value());
        // The field is compared exactly, while the message only has to be there, so rewording a
        // message does not break these cases.
        EXPECT_EQ(problem->field, QLatin1String(c.field));
        EXPECT_FALSE(problem->text.isEmpty());
    }
}

// The PIN cases sit around its limits: three and nine digits are refused, eight pass. In the last
// initialisation case a blank line and a query of the same command are both allowed. An empty
// segment count is refused, whereas a number out of range is corrected, as the next test shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceChecks,
    ::testing::Values(
        FormCase{"Defaults", [](DeviceForm&) {}, ""},
        FormCase{"EmptyName", [](DeviceForm& f) { f.deviceName.clear(); }, "txtDeviceName"},
        FormCase{"NameOfAnotherDevice", [](DeviceForm& f) { f.deviceName = QStringLiteral("Modem 2"); }, "txtDeviceName"},
        FormCase{"PinWithExponent", [](DeviceForm& f) { f.pin = QStringLiteral("1e3"); }, "txtPINNumber"},
        FormCase{"PinTooShort", [](DeviceForm& f) { f.pin = QStringLiteral("123"); }, "txtPINNumber"},
        FormCase{"PinTooLong", [](DeviceForm& f) { f.pin = QStringLiteral("123456789"); }, "txtPINNumber"},
        FormCase{"PinOfEightDigits", [](DeviceForm& f) { f.pin = QStringLiteral("12345678"); }, ""},
        // The driver refuses these: a line end would end its command.
        FormCase{"PinWithALineEnd", [](DeviceForm& f) { f.pin = QStringLiteral("1234\n"); }, "txtPINNumber"},
        FormCase{"ServiceCentreWithALineEnd", [](DeviceForm& f) { f.scAddress = QStringLiteral("+4477\n"); },
                 "txtSCAddress"},
        FormCase{"ServiceCentreWithPlus", [](DeviceForm& f) { f.scAddress = QStringLiteral("+447785016005"); }, ""},
        FormCase{"ServiceCentreWithLetters", [](DeviceForm& f) { f.scAddress = QStringLiteral("+44x"); }, "txtSCAddress"},
        FormCase{"ServiceCentreTooLong", [](DeviceForm& f) { f.scAddress = QString(21, u'1'); }, "txtSCAddress"},
        FormCase{"StorageNameWithSemicolon", [](DeviceForm& f) { f.memory2 = QStringLiteral("s;"); }, "dtcMemory2"},
        // The driver would give Memory3's storage to the modem as Memory2's.
        FormCase{"StorageEmptyBeforeASetOne", [](DeviceForm& f) { f.memory3 = QStringLiteral("ME"); }, "dtcMemory2"},
        FormCase{"InitLineThatRestartsTheModem",
                 [](DeviceForm& f) { f.userInit = QStringLiteral("AT+CSQ\r\nAT+CFUN=1,1"); }, "txtUserInit"},
        FormCase{"InitLineWithATab", [](DeviceForm& f) { f.userInit = QStringLiteral("AT+CSQ\t"); }, "txtUserInit"},
        FormCase{"InitLinesThatKeepTheModemRunning",
                 [](DeviceForm& f) { f.userInit = QStringLiteral("AT+CFUN=1\r\n\r\nAT+CFUN?"); }, ""},
        FormCase{"MaxSegmentsNotANumber", [](DeviceForm& f) { f.maxSegments.clear(); }, "txtMaxSegments"}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

// An ordinary test beside the parametrised ones, whose names carry the prefix Cases, so the shared
// suite name does not clash.
TEST(DeviceChecks, ClampsAndNormalisesOnOk)
{
    DeviceForm form;
    form.deviceName = QStringLiteral("Modem 1");
    form.maxSegments = QStringLiteral("150");
    // An empty first storage is filled with SM and not refused, unlike an empty Memory2 in front
    // of a set Memory3.
    form.memory1.clear();
    form.memory2 = QStringLiteral("sr");
    form.memory3 = QStringLiteral("me");
    ASSERT_FALSE(checkDeviceForm(form, {}).has_value());
    // The check writes to the form it is given: 150 comes down to 99, and the 0 tried below goes
    // up to 1. What the caller stores afterwards is the corrected value.
    EXPECT_EQ(form.maxSegments, QStringLiteral("99"));
    EXPECT_EQ(form.memory1, QStringLiteral("SM"));
    EXPECT_EQ(form.memory2, QStringLiteral("SR"));
    EXPECT_EQ(form.memory3, QStringLiteral("ME"));
    form.maxSegments = QStringLiteral("0");
    ASSERT_FALSE(checkDeviceForm(form, {}).has_value());
    EXPECT_EQ(form.maxSegments, QStringLiteral("1"));
}

} // namespace
} // namespace tessel::modemconfig
