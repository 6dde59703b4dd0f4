/*
 * Loads, checks and stores the options of the SMS to e-mail rule. The form reads its stored values
 * over its current ones, passing some through the setters so that a loaded value obeys the same
 * rules as a click. Accept checks the form before it saves. The rule itself works on a plain copy,
 * made by loading a temporary form and turning its check box states into booleans.
 */
#include "pallor/0/inboundsettings.h"

#include "common/text/utils.h"

namespace tessel::pallor0 {

namespace {

const QString kInbound = QStringLiteral("Inbound");

QString key()
{
    return RuleKey(kInbound);
}

} // namespace

const QString InboundSettingsForm::kCaption = QStringLiteral("SMS to E-mail Rules Configuration");
// An empty built-in footer: nothing is added to the mail unless the operator
// sets a footer.
const QString InboundSettingsForm::kDefaultFooter;

InboundSettingsForm::InboundSettingsForm(NoticeFn notice) : notice_(std::move(notice)) {}

void InboundSettingsForm::Notify(NoticeIcon icon, const QString& title, const QString& text) const
{
    // The form starts hidden and may have been built without a notice function, so both are tested
    // before the call.
    if (visible_ && notice_)
        notice_(icon, title, text);
}

void InboundSettingsForm::Load()
{
    const QString k = key();
    // The current state is passed twice: as text for a missing value, and as a number for a value
    // that is no usable state.
    AllowMOMsgs = CheckStateOf(ReadString(k, QStringLiteral("MOMessages"), QString::number(AllowMOMsgs)), AllowMOMsgs);
    AuthSMSUsers =
        CheckStateOf(ReadString(k, QStringLiteral("AuthSMSUsers"), QString::number(AuthSMSUsers)), AuthSMSUsers);
    SubjectHeader = ReadString(k, QStringLiteral("SubjectHeader"), SubjectHeader);
    AuthEmailUsers =
        CheckStateOf(ReadString(k, QStringLiteral("AuthEmailUsers"), QString::number(AuthEmailUsers)), AuthEmailUsers);
    // Must be read before SetNonRouteToSA below, which unchecks the box while this address is
    // empty.
    SysAdmin = ReadString(RootKey(), QStringLiteral("SysAdmin"), QString());
    SetNonRouteToSA(
        CheckStateOf(ReadString(k, QStringLiteral("NonRouteToSA"), QString::number(NonRouteToSA)), NonRouteToSA));
    SetNotifyNonRoute(
        CheckStateOf(ReadString(k, QStringLiteral("NotifyNonRoute"), QString::number(NotifyNonRoute)), NotifyNonRoute));
    // Falls back to the built-in footer, not to the current text as the other values do.
    SetEmailFooter(ReadString(k, QStringLiteral("EmailFooter"), kDefaultFooter));
    QuoteOriginal =
        CheckStateOf(ReadString(k, QStringLiteral("QuoteOriginal"), QString::number(QuoteOriginal)), QuoteOriginal);
}

void InboundSettingsForm::SetNonRouteToSA(int state)
{
    // The reset below also applies when the form is hidden; only the message depends on
    // visibility.
    NonRouteToSA = state;
    if (state == 1 && SysAdmin.isEmpty()) {
        Notify(NoticeIcon::Information, QStringLiteral("Please note"),
               QStringLiteral("The SysAdmin e-mail address has not yet been set. \r\n\r\n You can edit this by "
                              "selecting 'Tools->System Options...' from the menubar"));
        NonRouteToSA = 0;
    }
}

void InboundSettingsForm::SetNotifyNonRoute(int state)
{
    // Compared before the field is overwritten: going from 0 or 2 to 1 gives the notice, setting 1
    // again does not.
    const bool becomesChecked = state == 1 && NotifyNonRoute != 1;
    NotifyNonRoute = state;
    if (becomesChecked)
        Notify(NoticeIcon::Information, QStringLiteral("Please note"), QStringLiteral("Normal SMS charges will apply."));
}

void InboundSettingsForm::SetEmailFooter(const QString& text)
{
    // A text of 300 characters keeps its first 255.
    EmailFooter = text.left(kMaxText);
}

bool InboundSettingsForm::AcceptsKey(const QString& boxText, QChar key)
{
    // At 254 characters one more key is accepted; at 255 only character 8, the backspace.
    return boxText.size() < kMaxText || key == QChar(8);
}

bool InboundSettingsForm::Accept()
{
    if (AllowMOMsgs == 1 && SubjectHeader.isEmpty()) {
        Notify(NoticeIcon::Critical, QStringLiteral("Cannot save blank field"),
               QStringLiteral("Please enter a value in the 'Subject Header' field"));
        return false;
    }
    Save();
    return true;
}

void InboundSettingsForm::Save() const
{
    // States are stored as digits, so a greyed box (2) stays distinct from a checked one.
    const QString k = key();
    WriteString(k, QStringLiteral("MOMessages"), QString::number(AllowMOMsgs));
    WriteString(k, QStringLiteral("AuthSMSUsers"), QString::number(AuthSMSUsers));
    WriteString(k, QStringLiteral("SubjectHeader"), SubjectHeader);
    WriteString(k, QStringLiteral("AuthEmailUsers"), QString::number(AuthEmailUsers));
    WriteString(k, QStringLiteral("NonRouteToSA"), QString::number(NonRouteToSA));
    WriteString(k, QStringLiteral("NotifyNonRoute"), QString::number(NotifyNonRoute));
    WriteString(k, QStringLiteral("EmailFooter"), EmailFooter);
    WriteString(k, QStringLiteral("QuoteOriginal"), QString::number(QuoteOriginal));
}

InboundRuleSettings InboundRuleSettings::Load()
{
    InboundSettingsForm form;
    form.Load();
    InboundRuleSettings settings;
    // For these three, only 1 counts as on, so a greyed box gives false.
    settings.AuthSMSUsers = form.AuthSMSUsers == 1;
    settings.MOMessages = form.AllowMOMsgs == 1;
    settings.AuthEmailUsers = form.AuthEmailUsers == 1;
    settings.SubjectHeader = form.SubjectHeader;
    // Here and for the two flags below, any state but 0 counts as on, so a greyed box gives true.
    settings.NonRouteToSA = form.NonRouteToSA != 0;
    // With forwarding off, the address stays empty in the copy.
    if (settings.NonRouteToSA)
        settings.SysAdmin = form.SysAdmin;
    settings.NotifyNonRoute = form.NotifyNonRoute != 0;
    settings.QuoteOriginal = form.QuoteOriginal != 0;
    settings.EmailFooter = form.EmailFooter;
    bool authDomain = false;
    settings.DomainName = modUtils::GetDomainName(authDomain);
    return settings;
}

} // namespace tessel::pallor0
