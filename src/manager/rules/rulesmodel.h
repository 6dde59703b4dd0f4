#pragma once

#include "pallor/contract/businessrule.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tessel::manager::rules {

// One row of a business-rule list.
struct RuleRow {
    QString order;    // the number, or "Last" for rule 0
    QString name;
    QString status;   // "Enabled" or "Disabled"
    QString objectId; // the key of every action
};

// The business-rule list of one direction (1 inbound, 2 outbound): which of
// the plug-ins 1..9 and 0 offer a class for it, their switches in the
// settings store and their information. The rule object made last stays
// current until the next one.
class RulesModel {
public:
    using Creator = std::function<std::shared_ptr<BusinessRule>(const QString& creationName)>;
    enum class Toggle { Changed, LastRule, NoRow };

    static const QString kEnabled;
    static const QString kDisabled;

    // Without a creator the plug-ins are loaded from the plug-in folder.
    explicit RulesModel(Creator creator = {});

    int ruleType() const { return ruleType_; }
    void setRuleType(int ruleType) { ruleType_ = ruleType; }

    // "SMS_Pallor_<n>.Inbound" or ".Outbound".
    QString creationName(int number) const;
    // The key of a rule's switch; empty for an unknown rule type.
    static QString ruleKey(int number, int ruleType);

    void refresh();
    const QList<RuleRow>& rows() const { return rows_; }

    // The pane's text for a row, or nothing when the rule cannot tell.
    std::optional<QString> infoText(int row);
    // Switches the rule of a row on or off (never rule 0).
    Toggle toggleStatus(int row);
    // Calls Configure on the row's rule; the caption of its window, or
    // nothing when the rule cannot be created.
    std::optional<QString> configure(int row);

    std::shared_ptr<BusinessRule> currentRule() const { return current_; }
    void releaseRule() { current_.reset(); }

private:
    struct Info {
        QString objectId, name, function, version, customised, info;
    };
    bool createRuleObject(int number);
    // The rule object of a row's number.
    bool createRowRule(int row);
    std::optional<Info> ruleInfo();
    static std::optional<int> wholeNumber(const QString& text);

    Creator creator_;
    int ruleType_ = 1;
    QList<RuleRow> rows_;
    std::shared_ptr<BusinessRule> current_;
};

} // namespace tessel::manager::rules
