// The settings models of the conversion rules: defaults, what loading makes
// of stored values, the windows' rules and what OK saves.
#include "common/settings/reglib.h"
#include "common/text/qstringprint.h"
#include "pallor/0/inboundsettings.h"
#include "pallor/0/outboundsettings.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using namespace pallor0;

// Set and Get append their key directly to this root, so an empty key addresses the root itself
// and other keys begin with a backslash.
const QString kRoot = QStringLiteral("Software\\Quillon\\TesselServer");

// Numbers and flags are stored as text too, which lets the tests store values that are not valid
// for a setting.
void Set(const QString& key, const QString& name, const QString& value)
{
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, kRoot + key, name, RegValueType::String, value), 0);
}

QString Get(const QString& key, const QString& name)
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, kRoot + key, name, RegValueType::String, QStringLiteral("<none>"),
                          value);
    return value.toString();
}

const QString kIn = QStringLiteral("\\Pallor\\BusObject_0\\Inbound");
const QString kOut = QStringLiteral("\\Pallor\\BusObject_0\\Outbound");

// Nothing is stored before Load, so the expected values are the defaults, including the domain
// name.
TEST(InboundSettings, FreshInstallation)
{
    TempHome home;
    const InboundRuleSettings s = InboundRuleSettings::Load();
    EXPECT_TRUE(s.AuthSMSUsers);
    EXPECT_TRUE(s.AuthEmailUsers);
    EXPECT_TRUE(s.QuoteOriginal);
    EXPECT_FALSE(s.MOMessages);
    EXPECT_FALSE(s.NonRouteToSA);
    EXPECT_FALSE(s.NotifyNonRoute);
    EXPECT_EQ(s.SubjectHeader, QStringLiteral("SMS message"));
    EXPECT_EQ(s.EmailFooter, InboundSettingsForm::kDefaultFooter);
    EXPECT_EQ(s.DomainName, QStringLiteral("tesselserver.domain"));
}

// Loading corrects stored values instead of taking them as they are: a 300-character footer is cut
// to 255, and a flag that needs another setting is dropped when that setting is missing.
TEST(InboundSettings, StoredValuesPassTheWindowsRules)
{
    TempHome home;
    Set(kIn, QStringLiteral("NonRouteToSA"), QStringLiteral("1"));
    Set(kIn, QStringLiteral("EmailFooter"), QString(300, QLatin1Char('f')));
    // The state "2" is stored for two flags on purpose, because it loads as off for AuthSMSUsers
    // but as on for NotifyNonRoute.
    Set(kIn, QStringLiteral("AuthSMSUsers"), QStringLiteral("2"));
    Set(kIn, QStringLiteral("NotifyNonRoute"), QStringLiteral("2"));
    Set(kIn, QStringLiteral("QuoteOriginal"), QStringLiteral("yes"));
    InboundRuleSettings s = InboundRuleSettings::Load();
    EXPECT_FALSE(s.NonRouteToSA) << "no SysAdmin address";
    EXPECT_TRUE(s.SysAdmin.isEmpty());
    EXPECT_EQ(s.EmailFooter.size(), 255);
    EXPECT_FALSE(s.AuthSMSUsers) << "greyed counts as off here";
    EXPECT_TRUE(s.NotifyNonRoute) << "and as on here";
    EXPECT_TRUE(s.QuoteOriginal) << "text that is no state keeps the default";

    // SysAdmin lives directly under the root key, not under Inbound. The address is loaded only
    // when it is present and NonRouteToSA is on, so both halves are tried in turn.
    Set(QString(), QStringLiteral("SysAdmin"), QStringLiteral("admin@corp.example"));
    Set(kIn, QStringLiteral("NonRouteToSA"), QStringLiteral("0"));
    s = InboundRuleSettings::Load();
    EXPECT_TRUE(s.SysAdmin.isEmpty()) << "read only while NonRouteToSA is on";
    Set(kIn, QStringLiteral("NonRouteToSA"), QStringLiteral("1"));
    EXPECT_EQ(InboundRuleSettings::Load().SysAdmin, QStringLiteral("admin@corp.example"));
}

TEST(InboundSettings, WindowChecksAndSaves)
{
    TempHome home;
    QStringList shown;
    // Only titles are recorded, so the comparison below checks how many notices appeared and in
    // which order.
    InboundSettingsForm form([&](NoticeIcon, const QString& title, const QString&) { shown.append(title); });
    form.Load();
    form.SetVisible(true);
    // No SysAdmin address is stored in this test, so the box falls back to 0.
    form.SetNonRouteToSA(1);
    EXPECT_EQ(form.NonRouteToSA, 0);
    // A blank subject is refused only while AllowMOMsgs is on. The refused Accept must leave the
    // registry untouched; once the box is off, the same blank subject is saved as an empty string.
    form.AllowMOMsgs = 1;
    form.SubjectHeader.clear();
    EXPECT_FALSE(form.Accept());
    EXPECT_EQ(Get(kIn, QStringLiteral("MOMessages")), QStringLiteral("<none>")) << "nothing saved";
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Please note"), QStringLiteral("Cannot save blank field")}));
    form.AllowMOMsgs = 0;
    form.SetEmailFooter(QString());
    EXPECT_TRUE(form.Accept());
    EXPECT_EQ(Get(kIn, QStringLiteral("SubjectHeader")), QString());
    // A missing footer loads as kDefaultFooter, so an empty one has to be stored explicitly to
    // survive the next Load.
    EXPECT_EQ(InboundRuleSettings::Load().EmailFooter, QString()) << "an emptied footer stays empty";
    // At the full 255 characters a letter is refused, but backspace (character 8) must still work
    // or the text could not be shortened.
    EXPECT_FALSE(InboundSettingsForm::AcceptsKey(QString(255, QLatin1Char('x')), QLatin1Char('a')));
    EXPECT_TRUE(InboundSettingsForm::AcceptsKey(QString(255, QLatin1Char('x')), QChar(8)));
}

TEST(OutboundSettings, FreshInstallation)
{
    TempHome home;
    const OutboundRuleSettings s = OutboundRuleSettings::Load();
    EXPECT_TRUE(s.AuthEMailUsers && s.AuthSMSUsers && s.NotifyMsgRejected && s.FormatMsg && s.FormatFrom &&
                s.FmtFrmFriendly && s.FormatSubject);
    // Of the three sender options only FmtFrmFriendly starts on, as they exclude each other.
    EXPECT_FALSE(s.FmtFrmEmail || s.FmtFrmOther || s.NotifyMsgTooLong || s.UnattendedToSA);
    EXPECT_EQ(s.MaxCharLimit, 160);
    EXPECT_TRUE(s.SMSFooter.isEmpty());
    EXPECT_TRUE(s.IncludeSeqNums);
    EXPECT_TRUE(s.NoOutboundService);
    EXPECT_EQ(s.UnattendedAddress, QStringLiteral("unattended@tesselserver.domain"));
}

TEST(OutboundSettings, CharacterLimitIsKeptInRange)
{
    TempHome home;
    // The two ends are treated differently: too large a number is lowered to 16384, while a
    // negative one, like text or an empty value, gives the default 160. Zero is a valid limit and
    // is kept.
    const struct {
        const char* stored;
        int limit;
    } cases[] = {{"abc", 160}, {"", 160}, {"-5", 160}, {"20000", 16384}, {"16384", 16384}, {"0", 0}, {"300", 300}};
    for (const auto& c : cases) {
        Set(kOut, QStringLiteral("MaxCharLimit"), QString::fromLatin1(c.stored));
        EXPECT_EQ(OutboundRuleSettings::Load().MaxCharLimit, c.limit) << c.stored;
    }
}

// Line breaks are stored as a bare "\n" and loaded as "\r\n", so the loaded "one\r\ntwo" has 8
// characters against 7 stored.
TEST(OutboundSettings, FooterLengthAndLineBreaks)
{
    TempHome home;
    Set(kOut, QStringLiteral("SMSFooter"), QString(40, QLatin1Char('f')));
    EXPECT_EQ(OutboundRuleSettings::Load().SMSFooter.size(), 32);
    Set(kOut, QStringLiteral("SMSFooter"), QStringLiteral("one\ntwo"));
    EXPECT_EQ(OutboundRuleSettings::Load().SMSFooter, QStringLiteral("one\r\ntwo"));

    OutboundSettingsForm form;
    form.Load();
    // Saving reverses the line break conversion and drops the tab, so "a\r\nb\tc" is stored as
    // "a\nbc".
    form.SetSMSFooter(QStringLiteral("a\r\nb\tc"));
    EXPECT_TRUE(form.Accept());
    EXPECT_EQ(Get(kOut, QStringLiteral("SMSFooter")), QStringLiteral("a\nbc"));
}

TEST(OutboundSettings, OtherValuesAndOwnersOutsideTheKey)
{
    TempHome home;
    Set(kOut, QStringLiteral("AuthEmailUsers"), QStringLiteral("0")); // written under the other spelling
    // Flags may be stored as "True" as well as "1". FmtFrmFriendly is not stored at all here, so
    // its default would stay on if the chosen option did not clear it.
    Set(kOut, QStringLiteral("FmtFrmOther"), QStringLiteral("True"));
    Set(kOut, QStringLiteral("FmtFrmText"), QStringLiteral("Head Office"));
    Set(kOut, QStringLiteral("UnattendedToSA"), QStringLiteral("True"));
    // These two settings belong to other services' keys. The second is loaded inverted:
    // OutboundService "1" makes NoOutboundService false.
    Set(QStringLiteral("\\Services\\Linkwell"), QStringLiteral("IncludeSeqNums"), QStringLiteral("0"));
    Set(QStringLiteral("\\Services\\Portway"), QStringLiteral("OutboundService"), QStringLiteral("1"));
    const OutboundRuleSettings s = OutboundRuleSettings::Load();
    EXPECT_FALSE(s.AuthEMailUsers);
    EXPECT_TRUE(s.FmtFrmOther);
    EXPECT_FALSE(s.FmtFrmFriendly) << "selecting one option clears the others";
    EXPECT_EQ(s.FmtFrmText, QStringLiteral("Head Office"));
    EXPECT_TRUE(s.UnattendedToSA) << "read from the registry, not from the window";
    EXPECT_FALSE(s.IncludeSeqNums);
    EXPECT_FALSE(s.NoOutboundService);
}

TEST(OutboundSettings, WindowRules)
{
    TempHome home;
    QStringList shown;
    OutboundSettingsForm form([&](NoticeIcon, const QString& title, const QString&) { shown.append(title); });
    form.Load();
    form.SetVisible(true);
    // With no SysAdmin address the window refuses this box, although Load accepts a stored "True"
    // in the same situation.
    form.SetUnattendedToSA(1);
    EXPECT_EQ(form.UnattendedToSA, 0);
    // Option 2 is the fixed sender text, saved as FmtFrmOther. Its text is still empty, so Accept
    // refuses and switches to tab 1.
    form.SetOption(2, true);
    EXPECT_TRUE(form.FmtFrmTextEnabled());
    EXPECT_FALSE(form.Accept()) << "an empty fixed sender text";
    EXPECT_EQ(form.CurrentTab, 1);
    // The controls depend on each other in steps: FormatFrom off disables the sender options and
    // their text, and FormatMsg off disables FormatFrom and FormatSubject.
    form.FormatFrom = 0;
    EXPECT_FALSE(form.OptionsEnabled());
    EXPECT_FALSE(form.FmtFrmTextEnabled());
    form.FormatMsg = 0;
    EXPECT_FALSE(form.FormatFromEnabled() || form.FormatSubjectEnabled());
    EXPECT_TRUE(form.Accept()) << "From quoting off saves an empty text";
    // The chosen option is saved even though FormatFrom is off.
    EXPECT_EQ(Get(kOut, QStringLiteral("FmtFrmOther")), QStringLiteral("True"));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Please note"), QStringLiteral("Cannot save blank field")}));
    // The same limit of 32 characters that Load applies to a stored footer.
    EXPECT_FALSE(OutboundSettingsForm::AcceptsFooterKey(QString(32, QLatin1Char('x')), QLatin1Char('a')));
}

} // namespace
} // namespace tessel::test
