#pragma once

#include "pallor/0/settingsstore.h"

#include <QString>

namespace tessel::pallor0 {

// The state of the SMS to e-mail rule's settings window, with the window's
// own rules: what loading reads, what a click or an edit changes, what OK
// checks and saves. The window is a thin view over it; the rule loads it
// hidden and copies the result (InboundRuleSettings).
class InboundSettingsForm {
public:
    static const QString kCaption;
    static const QString kDefaultFooter;
    static constexpr int kMaxText = 255;

    explicit InboundSettingsForm(NoticeFn notice = {});

    // Visible windows show their messages; a hidden one only applies the rules.
    void SetVisible(bool visible) { visible_ = visible; }

    // Reads the nine values; a missing or unusable value keeps the control.
    void Load();
    // OK: false (nothing saved) when mobile originated mail is allowed and
    // the subject header is empty.
    bool Accept();

    // Control states: check boxes 0 unchecked, 1 checked, 2 greyed.
    int AuthSMSUsers = 1;
    int AllowMOMsgs = 0;
    int AuthEmailUsers = 1;
    int NonRouteToSA = 0;
    int NotifyNonRoute = 0;
    int QuoteOriginal = 1;
    QString SubjectHeader = QStringLiteral("SMS message");
    QString EmailFooter = kDefaultFooter;
    QString SysAdmin; // shown, never saved here

    bool SubjectHeaderEnabled() const { return AllowMOMsgs == 1; }

    // Setting a control runs its click or change rule.
    void SetNonRouteToSA(int state);
    void SetNotifyNonRoute(int state);
    void SetEmailFooter(const QString& text);
    // A typed character; false when the box is full (255) and it is not a
    // backspace.
    static bool AcceptsKey(const QString& boxText, QChar key);

private:
    void Save() const;
    void Notify(NoticeIcon icon, const QString& title, const QString& text) const;

    NoticeFn notice_;
    bool visible_ = false;
};

// What the rule works with, as the hidden window leaves it.
struct InboundRuleSettings {
    bool AuthSMSUsers = true;
    bool MOMessages = false;
    bool AuthEmailUsers = true;
    QString SubjectHeader;
    bool NonRouteToSA = false;
    QString SysAdmin;
    bool NotifyNonRoute = false;
    QString EmailFooter;
    bool QuoteOriginal = true;
    QString DomainName;

    static InboundRuleSettings Load();
};

} // namespace tessel::pallor0
