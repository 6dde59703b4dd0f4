#pragma once

#include <QString>

// Read-only access to installation settings through the settings store.
namespace tessel::ui {

// A text value under the installation root (or its sub-key), Default when missing.
QString readRootText(const QString& valueName, const QString& defaultValue, const QString& subKey = QString());
bool writeRootText(const QString& valueName, const QString& value, const QString& subKey = QString());

// A port setting (ManagerPort, ConsolePort) read as a whole number, as the
// communication-ports dialog shows it: a text that is not a number in
// 1..65535 gives 0, which no connection can use.
quint16 readPortSetting(const QString& valueName, quint16 defaultPort);

inline constexpr quint16 kDefaultManagerPort = 55536;
inline constexpr quint16 kDefaultConsolePort = 55535;

} // namespace tessel::ui
