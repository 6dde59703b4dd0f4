#pragma once

#include <QString>

// The settings the programs and the settings windows read under
// Software\Quillon\TesselServer, and the values their readers take: what
// tessel-setting set accepts.
namespace tessel::admin {

// Why NAME cannot be set to VALUE under KEY (relative to the product root;
// case is ignored, as the store ignores it), naming what is accepted; empty
// when it can.
QString SettingRefusal(const QString& key, const QString& name, const QString& value);

} // namespace tessel::admin
