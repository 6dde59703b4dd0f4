#include "pallor/contract/rulemessage.h"

#include "pallor/contract/ruleerrors.h"
#include "platform/com/comerror.h"

namespace tessel {

const RuleMessage::Field* RuleMessage::Find(const QString& name) const
{
    // Names equal but for case have the same length: the length check keeps
    // the slower comparison to the likely candidates.
    for (const Field& field : fields_)
        if (field.name.size() == name.size() && field.name.compare(name, Qt::CaseInsensitive) == 0)
            return &field;
    return nullptr;
}

RuleMessage::Field* RuleMessage::Find(const QString& name)
{
    return const_cast<Field*>(std::as_const(*this).Find(name));
}

void RuleMessage::Add(const QString& name, const QVariant& value)
{
    if (Field* field = Find(name))
        field->value = value;
    else
        fields_.append({name, value, false});
}

bool RuleMessage::Has(const QString& name) const
{
    return Find(name) != nullptr;
}

QStringList RuleMessage::Names() const
{
    QStringList names;
    for (const Field& field : fields_)
        names.append(field.name);
    return names;
}

QVariant RuleMessage::Value(const QString& name) const
{
    const Field* field = Find(name);
    return field ? field->value : QVariant();
}

QString RuleMessage::Text(const QString& name) const
{
    const Field* field = Find(name);
    if (!field)
        throw ComError(ruleerror::ItemNotFound, ruleerror::kRuntimeSource,
                       QStringLiteral("Item cannot be found in the collection corresponding to the requested name "
                                      "or ordinal. (%1)")
                           .arg(name));
    if (!field->value.isValid() || field->value.isNull())
        throw ComError(ruleerror::InvalidUseOfNull, ruleerror::kRuntimeSource, QStringLiteral("Invalid use of Null"));
    return field->value.toString();
}

QString RuleMessage::TextOrEmpty(const QString& name) const
{
    const QVariant value = Value(name);
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

void RuleMessage::SetValue(const QString& name, const QVariant& value)
{
    if (Field* field = Find(name)) {
        field->value = value;
        field->written = true;
    } else {
        fields_.append({name, value, true});
    }
}

bool RuleMessage::IsWritten(const QString& name) const
{
    const Field* field = Find(name);
    return field && field->written;
}

} // namespace tessel
