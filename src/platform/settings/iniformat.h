#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Sections and entries of an INI file, over its bytes (UTF-8):
//   [Section]
//   Entry=value
// Names match without regard to case; blanks around names and values do not
// count; a value in a pair of matching quotes loses them; lines that start
// with ';' are comments. Changes rewrite only the line they concern and keep
// every other byte of the file.
namespace tessel::settings::ini {

// The value of the first matching entry, or nothing when the section or the
// entry is missing.
std::optional<QString> findEntry(const QByteArray& content, const QString& section, const QString& entry);

// Whether the names and the value can be written as one line that reads back
// as the same entry (no line breaks; no '=' in an entry name, nor a leading
// '[' or ';').
bool canWrite(const QString& section, const QString& entry, const QString& value);

// The content with the entry set: the first matching entry is rewritten, or
// the entry is added at the end of the first matching section, or the section
// is added at the end of the file. Check canWrite first.
QByteArray setEntry(const QByteArray& content, const QString& section, const QString& entry, const QString& value);

// A whole number at the start of the text ("12", " -7", "30 s"); nothing when
// there is none or it does not fit 32 bits.
std::optional<qint32> leadingNumber(const QString& text);

} // namespace tessel::settings::ini
