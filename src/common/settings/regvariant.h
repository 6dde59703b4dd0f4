#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// How a settings value of any type becomes the text, Boolean or 32-bit number
// that is stored. Nothing when the value cannot take that form.
namespace tessel::regvariant {

// Empty gives ""; a Boolean "True" or "False"; a number its decimal text;
// a date and time "yyyy-MM-dd HH:mm:ss".
std::optional<QString> toText(const QVariant& value);

// A number is True unless it is 0; a text is "True" or "False" (any case)
// or a number. Empty gives False.
std::optional<bool> toBoolean(const QVariant& value);

// True gives -1; fractions round half to even; a text must be a number.
// Nothing outside the 32-bit range. Empty gives 0.
std::optional<qint32> toLong(const QVariant& value);

} // namespace tessel::regvariant
