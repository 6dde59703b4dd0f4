#pragma once

#include <QString>
#include <functional>

// The diagnostic sender's state without a window: the method, the content,
// the limit of the message text, the address and the checks of Send. The
// window feeds it what the operator does and shows what it holds.
namespace tessel::senders {

enum class Method { Sms = 0, Email = 1 };
enum class Content { Plain = 0, Unicode = 1 };

inline constexpr int kSmsPlainLimit = 132;
inline constexpr int kSmsUnicodeLimit = 42;
inline constexpr int kEmailLimit = 255;
// An SMS send puts its header, the text and the footer directive in one
// message of this many characters.
inline constexpr int kSmsLength = 160;

inline constexpr auto kDiagnosticsSubject = "Diagnostics";

// The header before an SMS text: the sender's name and the subject.
QString smsHeader();
// The footer directive after it: "/smf:" and the footer; none without one.
QString smsFooterDirective(const QString& footer);

// What Send does after its checks.
enum class SendCheck {
    Send,         // every check passed: write the message
    FocusAddress, // the address is empty: say so, focus the address
    FocusMessage, // the text is empty: no message, focus the text
    NotNumeric,   // an SMS address that is no number
    BadEmail,     // an e-mail address that is not one
};

// True when the text reads as a decimal number ("12", "-5", " 1.5e3 "); a
// number too large for a double still counts.
bool isNumericText(const QString& text);

class SenderModel {
public:
    // A Unicode-capable sender (frmSendMessageU) has the content choice; the
    // plain one always sends plain text.
    explicit SenderModel(bool unicodeCapable);

    bool unicodeCapable() const { return unicodeCapable_; }
    Method method() const { return method_; }
    Content content() const { return content_; }
    // The text holds a character above U+00FF (as last scanned).
    bool unicodeContent() const { return unicodeContent_; }
    int charLimit() const;
    int charactersLeft() const { return charLimit() - message_.size(); }
    QString address() const { return address_; }
    QString message() const { return message_; }
    QString addressCaption() const;
    QString addressTip() const;

    // The method chosen; the text is cut to its limit.
    void setMethod(Method method);
    // The content chosen. Plain text for a text that holds characters above
    // U+00FF is first put to `confirm`; without its yes Unicode stays.
    void setContent(Content content, const std::function<bool()>& confirm);
    // The text as edited: a character above U+00FF anywhere in it selects
    // Unicode, then the text is cut to the limit (message() has the result).
    void setMessage(const QString& text);
    // The SMS footer a send appends (as its directive). The SMS limits leave
    // room for it and the header, so that no character typed is cut.
    void setSmsFooter(const QString& footer);
    QString smsFooter() const { return smsFooter_; }
    // Whether a typed character (not Backspace) may go in.
    bool acceptsTypedCharacter() const { return message_.size() < charLimit(); }
    // The address as edited: an "@" selects e-mail, a number SMS.
    void setAddress(const QString& text);

    // Send's checks, in order. Cleans one leading "+" and then one leading
    // "-" off the address on the way (address() has the result).
    SendCheck checkSend();

    // What the pick lists last handed back; empty after a cancelled one.
    QString userValue;

private:
    void cutToLimit();

    bool unicodeCapable_;
    Method method_ = Method::Sms;
    Content content_ = Content::Plain;
    bool unicodeContent_ = false;
    QString address_;
    QString message_;
    QString smsFooter_;
};

} // namespace tessel::senders
