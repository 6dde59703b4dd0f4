#pragma once

#include "pallor/1/rulecontext.h"
#include "pallor/2/contentrules.h"

#include <QList>
#include <optional>

namespace tessel::pallor2 {

// The SMS content exception rule: hands an SMS off to outside applications
// (queue status 7 and an "ECL_" address) or forwards it to an e-mail address
// through the conversion rule, for all SMS or those matching a criterion.
class ContentRule {
public:
    static constexpr const char* Name = "SMS ECL";

    // Reads the settings and the criteria afresh, every earlier value dropped
    // first. Rows that cannot be used are reported, one exception each.
    void Load(pallor::RuleContext& context);

    pallor::Verdict Process(pallor::RuleContext& context, pallor::MessageFields& fields);

    HandOffMode mode() const { return mode_; }
    bool forwardAll() const { return forwardAll_; }

    // The DeviceName configured for a port ("COM3"), empty when there is none.
    static QString DeviceName(const QString& port);

private:
    void handOff(pallor::RuleContext& context, pallor::MessageFields& fields, const QString& criterionID,
                 const QString& criterionName, const QString& senderName, const QString& department,
                 const QString& networkName, QString& cost);

    HandOffMode mode_ = HandOffMode::None;
    bool forwardAll_ = false;
    QString forwardingAddress_;
    std::optional<QList<Criterion>> criteria_;
};

} // namespace tessel::pallor2
