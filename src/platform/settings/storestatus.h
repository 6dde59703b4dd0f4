#pragma once

#include <QtGlobal>

// Status numbers of the settings store. They are the error numbers that
// callers of the registry are used to, so that one status travels unchanged
// from the files up to every caller.
namespace tessel::settings::status {

inline constexpr qint32 Success = 0;
inline constexpr qint32 NotFound = 2;          // the key, value or file does not exist
inline constexpr qint32 AccessDenied = 5;      // no permission, or a key that still has sub-keys
inline constexpr qint32 InvalidHandle = 6;     // an operation the hive cannot do (keys of an INI file)
inline constexpr qint32 InvalidData = 13;      // a value that cannot take the requested form
inline constexpr qint32 InvalidParameter = 87; // a name or text the file cannot hold as given
inline constexpr qint32 DiskFull = 112;
inline constexpr qint32 MoreData = 234;        // stored data larger than the reader's buffer
inline constexpr qint32 CorruptStore = 1009;   // a hive file that cannot be parsed
inline constexpr qint32 IoFailed = 1016;       // any other file-system failure

} // namespace tessel::settings::status
