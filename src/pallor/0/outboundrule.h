#pragma once

#include "pallor/0/outboundsettings.h"
#include "common/data/datahandler.h"
#include "pallor/contract/ruleframe.h"

#include <QHash>

namespace tessel::pallor0 {

// The e-mail to SMS rule: a user's e-mail becomes one outbound SMS (and one
// transaction-log entry) per recipient's mobile number; recipients that
// cannot be served are refused with a notice to the sender, or kept in the
// item for a later pass.
class OutboundRule : public RuleFrame {
public:
    OutboundRule();

    const OutboundRuleSettings& Settings() const { return settings_; }

protected:
    void LoadSettings() override;
    bool SettingsInFileAlone() const override { return true; }
    void Process(RuleMessage& Fields, bool& Remove, bool& Exceptions, bool& HaltProc, qint32& ErrorNum,
                 bool& bAbort) override;

private:
    // A recipient's SMS and log entry, planned and waiting to be stored.
    struct PendingStore {
        qsizetype target;   // its index in the recipients
        qsizetype number;   // its index in the target's numbers
        QStringList numbers; // all of the target's numbers (an alias has many)
        std::vector<DataHandler::PlannedWrite> writes;
    };
    // Stores the waiting recipients in order, each as one group of writes:
    // one whose SMS is not queued is reported and kept in `failedTargets`.
    // Keeps for a later pass a recipient whose stores from `store` on did
    // not happen: the whole recipient, or an alias's members from that one on.
    static void KeepUnstored(const PendingStore& store, const QStringList& targets, QString& failedTargets);
    void StorePending(std::vector<PendingStore>& pending, const QStringList& targets, QString& failedTargets);

    bool SendRejectionNotice(QString Content, const QString& FromName, const QString& FromAddress,
                             const QString& DTReceived, const QString& ToName, const QString& ToAddress,
                             const QString& Subject, const QString& Body, const QString& Reason,
                             const QString& Detail);
    bool SendTooLongNotice(const QString& FromName, const QString& FromAddress, const QString& DTReceived,
                           const QString& ToName, const QString& ToAddress, const QString& Subject,
                           const QString& Body, const QString& SentText);
    bool ForwardUnattended(const RuleMessage& Fields);
    // Whether a notice may go to the sender: a user with a mailbox in the
    // address book.
    bool SenderHasMailbox(const QString& FromAddress);
    bool WriteNotice(const QString& DTReceived, const QString& Source, QString Content, const QString& ToAddress,
                     QString Subject, QString Body);
    // Only the system's own items are exempt as mail from the unattended
    // address: their source is the product word, which no SMTP client sets.
    bool IsSystemItem(const RuleMessage& Fields) const;

    OutboundRuleSettings settings_;
    // Gateway items still queued whose too-long notice went out, with the
    // recipients this rule left in them. A later pass that finds those
    // recipients sends no second notice; one that finds the old ones (the
    // host undid the pass, notice included) sends it again. Kept for the
    // object's life only: a restarted rules host may repeat a notice once.
    QHash<QString, QString> tooLongNoticed_;
};

} // namespace tessel::pallor0
