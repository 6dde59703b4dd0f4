#pragma once

#include <QString>
#include <optional>

namespace tessel::modemix {

// A setting's text as a 16-bit whole number: plain decimal digits with an
// optional sign, blanks around them allowed. Nothing for any other text,
// empty text and numbers outside the 16-bit range included.
std::optional<qint16> ToInt16(const QString& text);

// As ToInt16, but a text that is no number fails with ComError 13 (type
// mismatch), as a conversion inside a settings object does.
qint16 ConvertInt16(const QString& text, const QString& source);

// The same for a 32-bit number.
qint32 ConvertInt32(const QString& text, const QString& source);

} // namespace tessel::modemix
