/*
 * Turns the hive and value-type numbers of RegLib into the text codes that the modRegistry
 * primitives take, and hands their status back unchanged. Texts also pass through an empty-text
 * marker: the write side swaps an empty text for it and the read side swaps it back, so the two
 * must change together.
 */
#include "common/settings/reglib.h"

#include "common/settings/modregistry.h"
#include "common/settings/regvariant.h"

namespace tessel {

namespace {

// The registry cannot tell an empty text from a missing one, so empty text
// is stored as one NUL character and turned back on reading.
const QString kEmptyMarker = QString(QChar(0));

// The type test comes first so that a number or Boolean is never turned into text for the
// comparison. Only a text of exactly one NUL matches; a longer text that contains a NUL is left
// alone.
bool isEmptyMarker(const QVariant& value)
{
    return value.typeId() == QMetaType::QString && value.toString() == kEmptyMarker;
}

} // namespace

// A number outside 0 to 4 gives a null text, which is none of the hive codes the primitives list.
QString RegLib::GetHiveName(qint32 ParentKey)
{
    switch (ParentKey) {
    case RegHive::ClassesRoot:
        return QStringLiteral("HKCR");
    case RegHive::CurrentUser:
        return QStringLiteral("HKCU");
    case RegHive::LocalMachine:
        return QStringLiteral("HKLM");
    case RegHive::Users:
        return QStringLiteral("HKU");
    case RegHive::CurrentConfig:
        return QStringLiteral("HKCC");
    default:
        return QString();
    }
}

QString RegLib::GetValueTypeName(qint32 ValueType)
{
    switch (ValueType) {
    case RegValueType::String:
        return QStringLiteral("S");
    case RegValueType::Boolean:
        return QStringLiteral("B");
    case RegValueType::DWord:
        return QStringLiteral("D");
    default:
        return QString();
    }
}

qint32 RegLib::ReadRegValue(qint32 ParentKey, const QString& SubKey, const QString& ValueName, qint32 ValueType,
                            const QVariant& Default, QVariant& Value) const
{
    const qint32 rc = modRegistry::ReadRegistryValue(GetHiveName(ParentKey), SubKey, ValueName,
                                                     GetValueTypeName(ValueType), Default, Value);
    // Runs whatever the status is, because Value has been filled with either the stored data or
    // Default by now.
    if (isEmptyMarker(Value))
        Value = QStringLiteral("");
    return rc;
}

qint32 RegLib::WriteRegValue(qint32 ParentKey, const QString& SubKey, const QString& ValueName, qint32 ValueType,
                             const QVariant& Value) const
{
    // The caller's variable is left as it is: the marker belongs to the store.
    QVariant stored = Value;
    // Tests the text form rather than the type, so a null QString or an empty QByteArray becomes
    // the marker too. A value without a text form gives nothing here and is passed on as it came.
    const auto text = regvariant::toText(Value);
    if (text && text->isEmpty())
        stored = kEmptyMarker;
    return modRegistry::WriteRegistryValue(GetHiveName(ParentKey), SubKey, ValueName, GetValueTypeName(ValueType),
                                           stored);
}

qint32 RegLib::DeleteRegValue(qint32 ParentKey, const QString& SubKey, const QString& ValueName) const
{
    return modRegistry::DeleteRegistryValue(GetHiveName(ParentKey), SubKey, ValueName);
}

qint32 RegLib::DeleteRegKey(qint32 ParentKey, const QString& SubKey, const QString& KeyName) const
{
    return modRegistry::DeleteRegistryKey(GetHiveName(ParentKey), SubKey, KeyName);
}

} // namespace tessel
