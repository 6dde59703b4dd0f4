#include "pallor/contract/rulemessage.h"

#include "pallor/contract/ruleerrors.h"
#include "platform/com/comerror.h"

namespace tessel {

namespace {

// Whether two names of the same length are equal but for case. Field names
// are ASCII: those are compared here, a character at a time; a name with
// any other character goes to Qt's comparison, whose case folding also
// matches such characters to ASCII letters.
bool sameNameOfLength(QStringView a, QStringView b)
{
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        if (x >= 0x80 || y >= 0x80)
            return a.compare(b, Qt::CaseInsensitive) == 0;
        if ((x | 0x20) != (y | 0x20) || (x | 0x20) < u'a' || (x | 0x20) > u'z')
            return false;
    }
    return true;
}

} // namespace

const RuleMessage::Field* RuleMessage::Find(const QString& name) const
{
    // Names equal but for case have the same length: the length check keeps
    // the comparison to the likely candidates.
    for (const Field& field : fields_)
        if (field.name.size() == name.size() && sameNameOfLength(field.name, name))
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
