#pragma once

#include <QtGlobal>

// The ADO data type codes that parameter lists carry, and the command type
// of a stored procedure.
namespace tessel::ado {

inline constexpr qint32 SmallInt = 2;       // adSmallInt
inline constexpr qint32 Integer = 3;        // adInteger
inline constexpr qint32 Currency = 6;       // adCurrency
inline constexpr qint32 Date = 7;           // adDate
inline constexpr qint32 Char = 129;         // adChar
inline constexpr qint32 VarChar = 200;      // adVarChar
inline constexpr qint32 LongVarWChar = 203; // adLongVarWChar

inline constexpr qint32 CmdStoredProc = 4; // adCmdStoredProc

} // namespace tessel::ado
