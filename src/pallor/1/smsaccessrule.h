#pragma once

#include "pallor/1/accesslist.h"
#include "pallor/1/rulecontext.h"

#include <QStringList>
#include <optional>

namespace tessel::pallor1 {

// The SMS sender access list: holds the sender's number against the number
// list and the prefix list and refuses it with a transaction-log entry, an
// exception and, when asked for, a rejection SMS.
class SmsAccessRule {
public:
    static constexpr const char* Name = "SMS ACL";

    // Reads the settings afresh; every earlier value is dropped first, so a
    // switch turned off takes effect. Faulty settings are reported as
    // exceptions and switch their check off.
    void Load(pallor::RuleContext& context);

    pallor::Verdict Process(pallor::RuleContext& context, pallor::MessageFields& fields);

    ListMode numberMode() const { return numberMode_; }
    ListMode networkMode() const { return networkMode_; }
    bool notify() const { return notify_; }

private:
    // Whether the sender is refused; nothing when a list the mode needs is
    // missing (reported).
    std::optional<bool> isRefused(pallor::RuleContext& context, const QString& sender);
    bool sendNotice(pallor::RuleContext& context, const QString& number);

    ListMode numberMode_ = ListMode::DenyListed;
    ListMode networkMode_ = ListMode::DenyListed;
    bool notify_ = false;
    std::optional<QStringList> numbers_;
    std::optional<QStringList> prefixes_;
};

// Reads a list mode setting; text that is no mode is reported once and
// switches the check off.
ListMode LoadListMode(pallor::RuleContext& context, const QString& category, const QString& name,
                      const QString& source);

// A sender check by one list: refused or not, or nothing when the mode needs
// a list that could not be loaded (reported as exception 91).
std::optional<bool> CheckList(pallor::RuleContext& context, ListMode mode, const std::optional<QStringList>& list,
                              bool listed, const QString& listName, const QString& source);

// Begins the verdict on the list checks' result: a sender that could not be
// checked is kept and halted with error 91; a refused one is halted and
// reported (exception 21). True when the refusal goes on.
bool StartRefusal(pallor::RuleContext& context, const std::optional<bool>& refused, const QString& description,
                  pallor::Verdict& verdict);

} // namespace tessel::pallor1
