/*
 * Reads the e-mail to SMS settings from the store, keeps them within their ranges, writes them
 * back, and turns them into the values the rule runs on. A new form starts from its member
 * defaults, Load replaces them with what is stored, and Accept checks the form before Save.
 * OutboundRuleSettings::Load drives a form of its own that is never visible, copies its result,
 * and then reads further values straight from the store.
 */
#include "pallor/0/outboundsettings.h"

#include "common/text/utils.h"
#include "pallor/contract/stringtable.h"

namespace tessel::pallor0 {

namespace {

QString outboundKey()
{
    return RuleKey(QStringLiteral("Outbound"));
}

// A whole number of a text, as the rules read numbers from settings.
bool readNumber(const QString& text, double& number)
{
    // Fractions pass as well: "70.5" gives 70.5, and rounding is left to the caller. The number is
    // overwritten even when parsing fails, so a caller's earlier value does not survive.
    bool ok = false;
    number = text.trimmed().toDouble(&ok);
    return ok && !text.trimmed().isEmpty();
}

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

const QString OutboundSettingsForm::kCaption = QStringLiteral("E-mail to SMS Rules Configuration");

OutboundSettingsForm::OutboundSettingsForm(NoticeFn notice) : notice_(std::move(notice)) {}

void OutboundSettingsForm::Notify(NoticeIcon icon, const QString& title, const QString& text) const
{
    if (visible_ && notice_)
        notice_(icon, title, text);
}

QString OutboundSettingsForm::ExpandLineBreaks(const QString& text)
{
    QString result = text;
    result.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return result;
}

void OutboundSettingsForm::Load()
{
    CurrentTab = 0;
    const QString k = outboundKey();
    // The field's present value is the fallback, so on a new form a missing or unusable entry
    // leaves the member's initial value.
    auto check = [&](const char* name, int current) {
        return CheckStateOf(ReadString(k, QString::fromLatin1(name), QString::number(current)), current);
    };
    auto option = [&](const char* name, bool current) {
        return OptionStateOf(ReadString(k, QString::fromLatin1(name), boolText(current)), current);
    };
    AuthEmailUsers = check("AuthEMailUsers", AuthEmailUsers);
    AuthSMSUsers = check("AuthSMSUsers", AuthSMSUsers);
    NotifyMsgRejected = check("NotifyMsgRejected", NotifyMsgRejected);
    // Must be read before SetUnattendedToSA, which turns a 1 into 0 while SysAdmin is empty.
    SysAdmin = ReadString(RootKey(), QStringLiteral("SysAdmin"), QString());
    SetUnattendedToSA(check("UnattendedToSA", UnattendedToSA));
    FormatMsg = check("FormatMsg", FormatMsg);
    FormatFrom = check("FormatFrom", FormatFrom);
    // Later options win: if both FmtFrmFriendly and FmtFrmOther are stored as True, the third call
    // clears the first. If all three are False, none stays selected.
    SetOption(0, option("FmtFrmFriendly", FmtFrmFriendly));
    SetOption(1, option("FmtFrmEmail", FmtFrmEmail));
    SetOption(2, option("FmtFrmOther", FmtFrmOther));
    FmtFrmText = ReadString(k, QStringLiteral("FmtFrmText"), FmtFrmText);
    FormatSubject = check("FormatSubject", FormatSubject);
    NotifyMsgTooLong = check("NotifyMsgTooLong", NotifyMsgTooLong);
    SetMaxCharLimit(ReadString(k, QStringLiteral("MaxCharLimit"), MaxCharLimit));
    SetSMSFooter(ReadString(k, QStringLiteral("SMSFooter"), SMSFooter));
    // The CR of each pair counts towards the 32 characters, so the length is cut again after the
    // expansion.
    SetSMSFooter(ExpandLineBreaks(SMSFooter));
}

void OutboundSettingsForm::SetUnattendedToSA(int state)
{
    UnattendedToSA = state;
    if (state == 1 && SysAdmin.isEmpty()) {
        Notify(NoticeIcon::Information, QStringLiteral("Please note"),
               QStringLiteral("The SysAdmin e-mail address has not yet been set. \r\n\r\n You can edit this by "
                              "selecting 'Tools->System Options...' from the menubar"));
        UnattendedToSA = 0;
    }
}

void OutboundSettingsForm::SetOption(int which, bool selected)
{
    bool* options[] = {&FmtFrmFriendly, &FmtFrmEmail, &FmtFrmOther};
    if (which < 0 || which > 2)
        return;
    if (selected)
        for (bool* option : options)
            *option = false;
    *options[which] = selected;
}

void OutboundSettingsForm::SetMaxCharLimit(const QString& text)
{
    // "-5" and an empty text give 160, "20000" gives 16384, and "70.5" stays as typed until
    // OutboundRuleSettings::Load rounds it to 71.
    double number = 0;
    if (!readNumber(text, number) || number < 0)
        MaxCharLimit = QStringLiteral("160");
    else if (number > kMaxCharLimit)
        MaxCharLimit = QString::number(kMaxCharLimit);
    else
        MaxCharLimit = text;
}

void OutboundSettingsForm::SetSMSFooter(const QString& text)
{
    SMSFooter = text.left(kMaxFooter);
}

bool OutboundSettingsForm::AcceptsFooterKey(const QString& boxText, QChar key)
{
    // Asked before the key takes effect: 31 characters still accept one more, 32 accept only
    // backspace (code 8).
    return boxText.size() < kMaxFooter || key == QChar(8);
}

bool OutboundSettingsForm::Accept()
{
    // Only a selected fixed text has to be filled in. Spaces count as text, as nothing is trimmed.
    if (FormatFrom == 1 && FmtFrmOther && FmtFrmText.isEmpty()) {
        Notify(NoticeIcon::Critical, QStringLiteral("Cannot save blank field"),
               QStringLiteral("Please enter a value in the 'Other' name field"));
        CurrentTab = 1;
        return false;
    }
    Save();
    return true;
}

void OutboundSettingsForm::Save() const
{
    const QString k = outboundKey();
    WriteString(k, QStringLiteral("AuthEmailUsers"), QString::number(AuthEmailUsers));
    WriteString(k, QStringLiteral("AuthSMSUsers"), QString::number(AuthSMSUsers));
    WriteString(k, QStringLiteral("NotifyMsgRejected"), QString::number(NotifyMsgRejected));
    WriteString(k, QStringLiteral("UnattendedToSA"), QString::number(UnattendedToSA));
    WriteString(k, QStringLiteral("FormatMsg"), QString::number(FormatMsg));
    WriteString(k, QStringLiteral("FormatFrom"), QString::number(FormatFrom));
    WriteString(k, QStringLiteral("FmtFrmFriendly"), boolText(FmtFrmFriendly));
    WriteString(k, QStringLiteral("FmtFrmEmail"), boolText(FmtFrmEmail));
    WriteString(k, QStringLiteral("FmtFrmOther"), boolText(FmtFrmOther));
    WriteString(k, QStringLiteral("FmtFrmText"), FmtFrmText);
    WriteString(k, QStringLiteral("FormatSubject"), QString::number(FormatSubject));
    WriteString(k, QStringLiteral("NotifyMsgTooLong"), QString::number(NotifyMsgTooLong));
    WriteString(k, QStringLiteral("MaxCharLimit"), MaxCharLimit);
    // Load widens each LF to CR LF, so the breaks are turned back here; otherwise each save and
    // load would add another CR.
    WriteString(k, QStringLiteral("SMSFooter"), modUtils::ReplaceCRLF(SMSFooter, QStringLiteral("\n")));
}

OutboundRuleSettings OutboundRuleSettings::Load()
{
    OutboundSettingsForm form;
    form.Load();
    OutboundRuleSettings settings;
    // A greyed box (2) counts as off in these comparisons, but as on for NotifyMsgRejected below,
    // which tests for non-zero.
    settings.NotifyMsgTooLong = form.NotifyMsgTooLong == 1;
    settings.AuthEMailUsers = form.AuthEmailUsers == 1;
    settings.AuthSMSUsers = form.AuthSMSUsers == 1;
    settings.FormatMsg = form.FormatMsg == 1;
    settings.FormatFrom = form.FormatFrom == 1;
    settings.FmtFrmFriendly = form.FmtFrmFriendly;
    settings.FmtFrmEmail = form.FmtFrmEmail;
    settings.FmtFrmOther = form.FmtFrmOther;
    if (settings.FmtFrmOther)
        settings.FmtFrmText = form.FmtFrmText;
    settings.FormatSubject = form.FormatSubject == 1;
    double limit = 160;
    readNumber(form.MaxCharLimit, limit);
    // Bounded before narrowing: 16384 fits a qint16, whose maximum is 32767.
    settings.MaxCharLimit = qint16(qBound<qint64>(0, qRound64(limit), qint64(OutboundSettingsForm::kMaxCharLimit)));
    settings.SMSFooter = form.SMSFooter;

    double seqNums = 0;
    const QString linkwellKey = RootKey() + QStringLiteral("\\Services\\Linkwell");
    // A missing entry reads as "1" and so turns this on; a number other than 1, or text that is no
    // number, turns it off.
    settings.IncludeSeqNums = readNumber(ReadString(linkwellKey, QStringLiteral("IncludeSeqNums"), QStringLiteral("1")),
                                         seqNums) &&
                              seqNums == 1;
    // Taken from the store and not from the form, which drops the setting while SysAdmin is empty.
    // Here the stored value alone decides, and a non-zero number counts as on.
    settings.UnattendedToSA =
        OptionStateOf(ReadString(outboundKey(), QStringLiteral("UnattendedToSA"), QStringLiteral("0")), false);
    if (settings.UnattendedToSA)
        settings.SysAdmin = ReadString(RootKey(), QStringLiteral("SysAdmin"), QString());
    settings.NotifyMsgRejected = form.NotifyMsgRejected != 0;
    double outboundService = 0;
    const QString portwayKey = RootKey() + QStringLiteral("\\Services\\") + strings::kPortwayKeyName;
    // A missing, unreadable or zero entry means no outbound service; only a non-zero number clears
    // the flag.
    settings.NoOutboundService =
        !(readNumber(ReadString(portwayKey, QStringLiteral("OutboundService"), QString()), outboundService) &&
          outboundService != 0);
    bool authDomain = false;
    settings.UnattendedAddress = strings::kUnattendedLocal + modUtils::GetDomainName(authDomain);
    return settings;
}

} // namespace tessel::pallor0
