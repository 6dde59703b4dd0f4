#pragma once

#include "pallor/0/settingsstore.h"

#include <QString>

namespace tessel::pallor0 {

// The state of the e-mail to SMS rule's settings window with the window's
// rules (ranges, footer length and line breaks, enabled states, the checks
// of OK). The rule loads it hidden and copies the result
// (OutboundRuleSettings).
class OutboundSettingsForm {
public:
    static const QString kCaption;
    static constexpr int kMaxFooter = 32;
    static constexpr int kMaxCharLimit = 16384;

    explicit OutboundSettingsForm(NoticeFn notice = {});

    void SetVisible(bool visible) { visible_ = visible; }
    void Load();
    // OK: false (nothing saved, the Formatting tab shown) when From quoting
    // asks for an empty fixed text.
    bool Accept();

    // Check boxes: 0 unchecked, 1 checked (2 greyed).
    int AuthEmailUsers = 1;
    int AuthSMSUsers = 1;
    int NotifyMsgRejected = 1;
    int UnattendedToSA = 0;
    int FormatMsg = 1;
    int FormatFrom = 1;
    int FormatSubject = 1;
    int NotifyMsgTooLong = 0;
    bool FmtFrmFriendly = true;
    bool FmtFrmEmail = false;
    bool FmtFrmOther = false;
    QString FmtFrmText;
    QString MaxCharLimit = QStringLiteral("160");
    QString SMSFooter; // line breaks as CR LF
    QString SysAdmin;  // read for the check of UnattendedToSA only
    int CurrentTab = 0;

    void SetUnattendedToSA(int state);
    // Selecting one option button clears the other two; clearing one leaves
    // the others as they are.
    void SetOption(int which, bool selected); // 0 friendly, 1 e-mail, 2 other
    void SetMaxCharLimit(const QString& text);
    void SetSMSFooter(const QString& text);
    static bool AcceptsFooterKey(const QString& boxText, QChar key);

    // Enabled states of the formatting controls.
    bool FormatFromEnabled() const { return FormatMsg == 1; }
    bool FormatSubjectEnabled() const { return FormatMsg == 1; }
    bool OptionsEnabled() const { return FormatMsg == 1 && FormatFrom == 1; }
    bool FmtFrmTextEnabled() const { return OptionsEnabled() && FmtFrmOther; }

    // Each LF becomes CR LF.
    static QString ExpandLineBreaks(const QString& text);

private:
    void Save() const;
    void Notify(NoticeIcon icon, const QString& title, const QString& text) const;

    NoticeFn notice_;
    bool visible_ = false;
};

// What the rule works with.
struct OutboundRuleSettings {
    bool NotifyMsgTooLong = false;
    bool AuthEMailUsers = true;
    bool AuthSMSUsers = true;
    bool FormatMsg = true;
    bool FormatFrom = true;
    bool FmtFrmFriendly = true;
    bool FmtFrmEmail = false;
    bool FmtFrmOther = false;
    QString FmtFrmText;
    bool FormatSubject = true;
    qint16 MaxCharLimit = 160;
    QString SMSFooter;
    bool IncludeSeqNums = true;
    bool UnattendedToSA = false;
    QString SysAdmin;
    bool NotifyMsgRejected = true;
    bool NoOutboundService = true;
    QString UnattendedAddress;

    static OutboundRuleSettings Load();
};

} // namespace tessel::pallor0
