/*
 * Builds the list of business rules by trying ten plug-in numbers, and serves a row's information
 * and settings by creating its rule object anew from the ObjectID. refresh() drops each object
 * once it has been read, while infoText() and configure() leave theirs in current_ until it is
 * replaced or released. A std::exception from creating or asking a rule becomes false or an empty
 * optional. The on/off switches are kept in the registry, under the keys that ruleKey() builds.
 */
#include "manager/rules/rulesmodel.h"

#include "common/settings/reglib.h"
#include "pallor/contract/rulelibrary.h"
#include "ui/product.h"

#include <exception>

namespace tessel::manager::rules {

const QString RulesModel::kEnabled = QStringLiteral("Enabled");
const QString RulesModel::kDisabled = QStringLiteral("Disabled");

namespace {

// The name of the registry value that holds "1" or "0"; kEnabled has the same text but is the
// status shown in a row.
const QString kSwitch = QStringLiteral("Enabled");

// Text from a plug-in may point into the library's own constants, which go
// when the library is unloaded after its last object: keep a copy.
QString ownCopy(const QString& text)
{
    return QString(text.constData(), text.size());
}

} // namespace

RulesModel::RulesModel(Creator creator) : creator_(std::move(creator))
{
    // The parameter has been moved from by now, so the member is the one to test.
    if (!creator_)
        creator_ = [](const QString& name) { return RuleLibrary::Create(name); };
}

QString RulesModel::creationName(int number) const
{
    // Any type but 2 counts as inbound here, whereas ruleKey() gives an empty key for types other
    // than 1 and 2.
    return QStringLiteral("SMS_Pallor_%1.%2")
        .arg(number)
        .arg(ruleType_ == 2 ? QStringLiteral("Outbound") : QStringLiteral("Inbound"));
}

QString RulesModel::ruleKey(int number, int ruleType)
{
    if (ruleType != 1 && ruleType != 2)
        return QString();
    return ui::registryRoot() + QStringLiteral("\\Pallor\\BusObject_") + QString::number(number) +
           (ruleType == 1 ? QStringLiteral("\\Inbound") : QStringLiteral("\\Outbound"));
}

std::optional<int> RulesModel::wholeNumber(const QString& text)
{
    // Read as a double, so "3.0" gives 3 and so does "2.6". An empty text gives nothing rather
    // than 0, which would pass for the last rule.
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return int(qRound64(number));
}

bool RulesModel::createRuleObject(int number)
{
    try {
        std::shared_ptr<BusinessRule> made = creator_(creationName(number));
        if (!made)
            return false; // the current object stays as it was
        current_ = std::move(made);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<RulesModel::Info> RulesModel::ruleInfo()
{
    if (!current_)
        return std::nullopt;
    QStringList names;
    QStringList values;
    try {
        current_->GetRuleInfo(names, values);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    Info info;
    // Ties the names a plug-in may report to the fields they fill. Other names are passed over,
    // and a name with no value at its index empties its field.
    const std::pair<const char*, QString*> keys[] = {{"ObjectID", &info.objectId}, {"Name", &info.name},
                                                     {"Function", &info.function}, {"Version", &info.version},
                                                     {"Customised", &info.customised}, {"Info", &info.info}};
    // The later of two equal keys wins.
    for (qsizetype i = 0; i < names.size(); ++i)
        for (const auto& [key, value] : keys)
            if (names[i].compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                *value = i < values.size() ? ownCopy(values[i]) : QString();
    return info;
}

void RulesModel::refresh()
{
    rows_.clear();
    for (int number : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}) {
        if (createRuleObject(number)) {
            const std::optional<Info> info = ruleInfo();
            if (info && !info->name.isEmpty()) {
                RuleRow row;
                // The number the object reports, not the loop's, decides order, status and switch
                // key. An empty optional does not equal 0, so a rule with an unreadable ObjectID
                // shows as disabled without a registry read.
                const std::optional<int> id = wholeNumber(info->objectId);
                row.order = id == 0 ? QStringLiteral("Last") : info->objectId;
                row.name = info->name;
                row.objectId = info->objectId;
                if (id == 0)
                    row.status = kEnabled;
                else {
                    // A failed read leaves the default: the rule shows off.
                    QVariant stored;
                    if (id)
                        RegLib().ReadRegValue(RegHive::LocalMachine, ruleKey(*id, ruleType_), kSwitch,
                                              RegValueType::String, QStringLiteral("0"), stored);
                    row.status = wholeNumber(stored.toString()) == 1 ? kEnabled : kDisabled;
                }
                rows_.append(row);
            }
        }
        // No rule is current when refresh() ends. The row's texts outlast the plug-in because
        // ruleInfo() copied them.
        current_.reset();
    }
}

bool RulesModel::createRowRule(int row)
{
    // Also catches the -1 that RulesView::selectedRow() gives when nothing is selected.
    if (row < 0 || row >= rows_.size())
        return false;
    const std::optional<int> number = wholeNumber(rows_[row].objectId);
    return number && createRuleObject(*number);
}

std::optional<QString> RulesModel::infoText(int row)
{
    if (!createRowRule(row))
        return std::nullopt;
    const std::optional<Info> info = ruleInfo();
    if (!info)
        return std::nullopt;
    QStringList lines = {QStringLiteral("Business Rule ID: ") + info->objectId, QStringLiteral("Name: ") + info->name,
                         QStringLiteral("Function: ") + info->function, QStringLiteral("Version: ") + info->version};
    if (!info->customised.isEmpty())
        lines << QStringLiteral("Customised: ") + info->customised;
    lines << QStringLiteral("Other Information: ") + info->info;
    return lines.join(QStringLiteral("\r\n"));
}

RulesModel::Toggle RulesModel::toggleStatus(int row)
{
    if (row < 0 || row >= rows_.size())
        return Toggle::NoRow;
    const std::optional<int> number = wholeNumber(rows_[row].objectId);
    if (!number)
        return Toggle::NoRow;
    if (*number == 0)
        return Toggle::LastRule;
    // Goes by the status listed in the row, not by a new read: "Disabled" writes "1", "Enabled"
    // writes "0".
    const bool enable = rows_[row].status != kEnabled;
    RegLib().WriteRegValue(RegHive::LocalMachine, ruleKey(*number, ruleType_), kSwitch, RegValueType::String,
                           enable ? QStringLiteral("1") : QStringLiteral("0"));
    rows_[row].status = enable ? kEnabled : kDisabled;
    return Toggle::Changed;
}

std::optional<QString> RulesModel::configure(int row)
{
    if (!createRowRule(row))
        return std::nullopt;
    try {
        // Copied while the object is still held. The object stays in current_, so the caller can
        // take it and keep it as long as its window is open.
        return ownCopy(current_->Configure());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace tessel::manager::rules
