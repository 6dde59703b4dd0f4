/*
 * Holds shared texts as inline QString constants, so several source files can include the header
 * without defining any of them twice.
 */
#pragma once

#include <QString>

// The string table entries that every rule library shares.
namespace tessel::strings {

inline const QString kProductWord = QStringLiteral("TesselServer");                        // 101
// The doubled backslashes are escapes: the text itself has single ones.
inline const QString kSettingsRoot = QStringLiteral("Software\\Quillon\\TesselServer");  // 102
inline const QString kPortwayKeyName = QStringLiteral("Portway");                          // 103
inline const QString kProductName = QStringLiteral("Tessel:Server");                       // 106
inline const QString kUnattendedLocal = QStringLiteral("unattended@");                     // 107
// The text ends with a space, so whatever is appended needs none of its own.
inline const QString kUnattendedNote = QStringLiteral(
    "Note: Please do not reply to this message since it has been sent from an unattended mailbox. "); // 108
inline const QString kNoteRule = QStringLiteral("---");                                     // 109

inline const QString kCRLF = QStringLiteral("\r\n");

} // namespace tessel::strings
