#pragma once

#include "platform/com/comerror.h"

// Failure numbers of the data-access layer beyond the shared ones in
// comerror.h. They are the numbers that callers of a provider already know.
namespace tessel::dataerror {

// The command text or procedure is wrong (unknown procedure, syntax error).
inline constexpr qint32 CommandError = qint32(0x80040E14u);
// A required parameter was not supplied.
inline constexpr qint32 ParameterMissing = qint32(0x80040E10u);
// A value cannot be converted to its parameter's declared type.
inline constexpr qint32 ConversionFailed = qint32(0x80040E07u);

// Record set failures.
inline constexpr qint32 InvalidArgument = 3001;  // bad sort or filter text
inline constexpr qint32 NoCurrentRecord = 3021;  // BOF or EOF is true
inline constexpr qint32 ItemNotFound = 3265;     // no such field

// Sources of the failures this layer raises itself.
inline const QString& sourceLayer()
{
    static const QString s = QStringLiteral("Tessel Data Access");
    return s;
}
inline const QString& sourceRecordset()
{
    static const QString s = QStringLiteral("Tessel Recordset");
    return s;
}

} // namespace tessel::dataerror
