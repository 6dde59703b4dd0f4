#pragma once

#include <QString>
#include <optional>

// What the settings dialogs share: one key of the installation's settings,
// the refusal a check gives, and the in-place corrections of number fields.
namespace tessel::installsettings {

// A check that failed: the message box's title and text, and the field
// (the control's object name) that gets the focus.
struct Refusal {
    QString title;
    QString text;
    QString field;
};
using Check = std::optional<Refusal>;

// String values of one key under the product root (an empty sub-key is the
// root itself). Failures of the store are not reported: a read gives the
// default, a write is skipped.
class SettingsKey {
public:
    explicit SettingsKey(const QString& subKey);
    QString read(const QString& name, const QString& fallback) const;
    void write(const QString& name, const QString& value) const;
    QString path() const { return path_; }

private:
    QString path_;
};

// How a number field is corrected: out of range becomes the text given for
// that side, text that is no whole number (empty included) the default.
struct NumberRule {
    qint64 min;
    qint64 max;
    QString above;
    QString below;
    QString notNumber;
    bool rewriteDecimal = false; // an accepted text is rewritten as plain decimal
};
QString correctNumber(const QString& text, const NumberRule& rule);

// A number field that OK takes only within LOW..HIGH, never replaced by
// another number behind the operator's back: TEXT becomes its plain whole
// number, or the refusal says WHAT must be a whole number in the range, with
// the focus on FIELD.
Check checkWholeNumber(QString& text, qint64 low, qint64 high, const QString& what, const QString& field);

// The text as a whole number (nearest), when it is one that fits 32 bits.
std::optional<qint64> wholeNumber(const QString& text);

inline QString flagText(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }
// A switch from its stored text: the number it converts to, not zero.
bool flagOf(const QString& text);
// An option index from its stored text "0".."count-1"; other text gives fallback.
int choiceOf(const QString& text, int count, int fallback = 0);

// "Note: Restart the NAME service for changes to take effect."
QString restartServiceNote(const QString& displayName);
// "Note: Restart the Router for changes to take effect."
QString restartRouterNote();

} // namespace tessel::installsettings
