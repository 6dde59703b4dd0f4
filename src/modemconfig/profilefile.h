#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessel::modemconfig {

// One preset of the profile file: the name between "[" and "]" (none when
// the "]" is missing) and the value of every key, in the order of keys().
struct ModemProfile {
    std::optional<QString> deviceName;
    QStringList values;
};

// The keys a profile is read for, each with its "=".
const QStringList& profileKeys();

// The profiles of a profile file's text, sorted by name (nameless first,
// then as the file has them). Nothing when a non-empty text holds no "[".
std::optional<QList<ModemProfile>> readProfiles(const QString& text);

// The text of "GSMDevices.ini" in folder; empty when it is missing or unreadable.
QString loadProfileText(const QString& folder);

} // namespace tessel::modemconfig
