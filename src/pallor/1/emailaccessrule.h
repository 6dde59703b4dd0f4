#pragma once

#include "pallor/1/accesslist.h"
#include "pallor/1/rulecontext.h"

#include <QStringList>
#include <optional>

namespace tessel::pallor1 {

// The e-mail sender access list: holds the sender's address against the
// address list and the domain list and refuses it with an exception and,
// when asked for, a rejection e-mail.
class EmailAccessRule {
public:
    static constexpr const char* Name = "Email ACL";

    // Reads the settings afresh, every earlier value dropped first.
    void Load(pallor::RuleContext& context);

    pallor::Verdict Process(pallor::RuleContext& context, pallor::MessageFields& fields);

    ListMode userMode() const { return userMode_; }
    ListMode domainMode() const { return domainMode_; }
    bool notify() const { return notify_; }
    bool outboundViaPOP3() const { return outboundViaPOP3_; }

private:
    std::optional<bool> isRefused(pallor::RuleContext& context, const QString& sender);
    // True when the notice was queued or none is due.
    bool sendNotice(pallor::RuleContext& context, const pallor::MessageFields& fields);

    ListMode userMode_ = ListMode::DenyListed;
    ListMode domainMode_ = ListMode::DenyListed;
    bool notify_ = false;
    bool outboundViaPOP3_ = true;
    QString noticeSender_;
    std::optional<QStringList> users_;
    std::optional<QStringList> domains_;
};

} // namespace tessel::pallor1
