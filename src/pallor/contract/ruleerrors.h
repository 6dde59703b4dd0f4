#pragma once

#include <QString>
#include <QtGlobal>

// Run-time error numbers that the rules and their host share.
namespace tessel::ruleerror {

inline constexpr qint32 Overflow = 6;
inline constexpr qint32 TypeMismatch = 13;
inline constexpr qint32 InternalError = 51;
inline constexpr qint32 InvalidUseOfNull = 94;
inline constexpr qint32 ItemNotFound = 3265;

// The source of run-time errors raised by the rule code itself.
inline const QString kRuntimeSource = QStringLiteral("TesselServer Rules");

} // namespace tessel::ruleerror
