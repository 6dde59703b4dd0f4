#include "senders/sendermodel.h"

#include "common/text/utils.h"
#include "ui/product.h"

#include <QRegularExpression>
#include <algorithm>

namespace tessel::senders {

bool isNumericText(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    return number.match(text).hasMatch();
}

QString smsHeader()
{
    return QStringLiteral("FRM:") + ui::productWord() + QStringLiteral("\r\nRE:") + QLatin1String(kDiagnosticsSubject)
        + QStringLiteral("\r\n");
}

QString smsFooterDirective(const QString& footer)
{
    return footer.isEmpty() ? QString() : QStringLiteral("/smf:") + footer;
}

SenderModel::SenderModel(bool unicodeCapable) : unicodeCapable_(unicodeCapable) {}

int SenderModel::charLimit() const
{
    if (method_ == Method::Email)
        return kEmailLimit;
    const int limit = content_ == Content::Unicode ? kSmsUnicodeLimit : kSmsPlainLimit;
    // What the header and the footer directive leave of the one message.
    const int room = kSmsLength - int(smsHeader().size()) - int(smsFooterDirective(smsFooter_).size());
    return std::clamp(room, 0, limit);
}

void SenderModel::setSmsFooter(const QString& footer)
{
    smsFooter_ = footer;
    cutToLimit();
}

QString SenderModel::addressCaption() const
{
    return method_ == Method::Sms ? QStringLiteral("SMS Address:") : QStringLiteral("E-mail Address:");
}

QString SenderModel::addressTip() const
{
    return method_ == Method::Sms ? QStringLiteral("Target user's mobile number")
                                  : QStringLiteral("Target user's e-mail address");
}

void SenderModel::setMethod(Method method)
{
    method_ = method;
    cutToLimit();
}

void SenderModel::setContent(Content content, const std::function<bool()>& confirm)
{
    if (!unicodeCapable_)
        return;
    if (content == Content::Plain && unicodeContent_ && !(confirm && confirm()))
        content = Content::Unicode;
    content_ = content;
    cutToLimit();
}

void SenderModel::setMessage(const QString& text)
{
    message_ = text;
    if (unicodeCapable_) {
        // The whole text before the cut: a pasted text turns Unicode even
        // when its first such character lies beyond the limit.
        unicodeContent_ = false;
        for (const QChar c : text)
            if (c.unicode() > 0xFF) {
                unicodeContent_ = true;
                content_ = Content::Unicode;
                break;
            }
    }
    cutToLimit();
}

void SenderModel::cutToLimit()
{
    // Cutting changes the text, which is scanned again as any edit is: the
    // character that made it Unicode may be gone, the choice stays.
    if (message_.size() > charLimit())
        setMessage(message_.left(charLimit()));
}

void SenderModel::setAddress(const QString& text)
{
    address_ = text;
    if (text.contains(QLatin1Char('@')))
        setMethod(Method::Email);
    else if (isNumericText(text))
        setMethod(Method::Sms);
}

SendCheck SenderModel::checkSend()
{
    if (address_.isEmpty())
        return SendCheck::FocusAddress;
    if (message_.isEmpty())
        return SendCheck::FocusMessage;
    QString address = address_;
    if (address.startsWith(QLatin1Char('+')))
        address.remove(0, 1);
    if (address.startsWith(QLatin1Char('-')))
        address.remove(0, 1);
    // The box shows the cleaned address; its method follows as on any edit.
    if (address != address_)
        setAddress(address);
    if (method_ == Method::Sms)
        return isNumericText(address_) ? SendCheck::Send : SendCheck::NotNumeric;
    QString copy = address_;
    return modUtils::ValidateEmailAddress(copy) ? SendCheck::Send : SendCheck::BadEmail;
}

} // namespace tessel::senders
