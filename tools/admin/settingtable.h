#pragma once

#include <QString>
#include <utility>

// The settings the programs and the settings windows read under
// Software\Quillon\TesselServer and in the database's configuration table,
// and the values their readers take: what tessel-setting set accepts.
namespace tessel::admin {

// What a checked value becomes: why it is refused, naming what is accepted;
// or, when it is taken, the key, name and value to store (a number plainly
// written, a word as its readers expect it, free text as given).
struct Checked {
    QString refusal;
    QString key;
    QString name;
    QString value;
};

// NAME under KEY (relative to the product root; case is ignored, as the
// store ignores it) set to VALUE.
Checked CheckSetting(const QString& key, const QString& name, const QString& value);

// The longest value the database's configuration table holds.
inline constexpr qsizetype kMaxItemValue = 255;

// The item NAME of CATEGORY in the database's configuration table set to
// VALUE. The table compares names exactly: a name given in another case is
// stored as the programs read it. Free text is stored without the blanks
// around it; a value longer than the table holds is refused.
Checked CheckItem(const QString& category, const QString& name, const QString& value);

// CATEGORY and NAME as the programs read them when they name an item the
// programs read (case ignored); otherwise as given.
std::pair<QString, QString> ItemAsRead(const QString& category, const QString& name);

} // namespace tessel::admin
