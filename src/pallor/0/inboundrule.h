#pragma once

#include "pallor/0/inboundsettings.h"
#include "pallor/contract/ruleframe.h"
#include "platform/data/recordset.h"

namespace tessel::pallor0 {

// The SMS to e-mail rule: an inbound SMS becomes an e-mail for a user of the
// address book, addressed by the first word of its text or as a reply to a
// message that the system sent. SMS that cannot be routed are refused,
// logged and answered with the notices the settings ask for.
class InboundRule : public RuleFrame {
public:
    InboundRule();

    const InboundRuleSettings& Settings() const { return settings_; }

    // The first word of the text when it is an acceptable address (lower
    // case, angle brackets removed); Rest becomes the text after the first
    // blank. Empty (Rest unchanged) when there is none.
    static QString ExtractTargetAddress(const QString& Text, QString& Rest);
    // The body with the footer appended, within 32767 characters.
    static QString AppendEmailFooter(const QString& Body, const QString& Footer);
    // Text that the platform's general numeric test accepts (sign, decimal
    // part, exponent).
    static bool IsNumeric(const QString& text);

protected:
    void LoadSettings() override;
    bool SettingsInFileAlone() const override { return true; }
    void Process(RuleMessage& Fields, bool& Remove, bool& Exceptions, bool& HaltProc, qint32& ErrorNum,
                 bool& bAbort) override;

private:
    struct Call; // the working values of one ProccessData
    struct Refusal;

    void Refuse(Call& call, const Refusal& refusal);
    void RouteAddressed(Call& call);
    void RouteReply(Call& call);
    void WriteSuccessLog(Call& call, const QString& toAddress, const QString& subject, const QString& type,
                         const QString& parentId, const QString& content);
    void StoreSource(const QString& messageId, const QString& source);
    bool WriteMail(Call& call, const QString& subject, QString body);
    QString BuildQuotedOriginal(RuleMessage& Fields, const RecordSet& SentEntry, QString ToAddress);
    bool NotifyAdminNonRoutable(const QString& Content, const QString& FromNumber, const QString& SenderName,
                                const QString& Reason, const QString& Body);
    bool NotifySenderNonRoutable(const QString& FromAddress, const QString& Reason, QString Body);
    QString UnattendedAddress() const;

    InboundRuleSettings settings_;
};

} // namespace tessel::pallor0
