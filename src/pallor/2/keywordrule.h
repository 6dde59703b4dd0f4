#pragma once

#include "pallor/1/rulecontext.h"
#include "pallor/2/contentrules.h"

#include <QList>
#include <optional>

namespace tessel::pallor2 {

// The e-mail keyword rule: an e-mail whose subject or body holds a listed
// keyword is removed, later rules are halted and, when the keyword asks for
// it, the sender gets a non-delivery report from "postmaster".
class KeywordRule {
public:
    static constexpr const char* Name = "Email ECL";

    // Reads the keyword rows afresh; rows that cannot be used are reported,
    // one exception each.
    void Load(pallor::RuleContext& context);

    pallor::Verdict Process(pallor::RuleContext& context, pallor::MessageFields& fields);

    // LocalHostName as the mail servers wrote it, "smtp" when there is none.
    static QString LocalHostName();

private:
    std::optional<QList<Keyword>> keywords_;
};

} // namespace tessel::pallor2
