#pragma once

#include <QString>
#include <stdexcept>

// Small routines shared by the Manager's windows.
namespace tessel::ui {

// Each dotted part as a whole number (leading zeros and blanks go), "*"
// kept. Throws std::invalid_argument for a part that is not a number from
// 0 to 32767.
QString NormalizeIPAddress(const QString& address);
// The text without blanks (other white space stays).
QString RemoveSpaces(const QString& text);

// The standard error box texts: "An error has occurred" and "A general error has occurred".
QString errorMessageText(qint64 number, const QString& source, const QString& description);
QString generalErrorText(qint64 number, const QString& source, const QString& description);

} // namespace tessel::ui
