#pragma once

#include "manager/installsettings/settingskey.h"

#include <QString>

namespace tessel::directory {

// The longest name before the "@" that the gateway's mail server takes.
inline constexpr qsizetype kMaxAliasLength = 64;

// A user's or a group's alias is the name before the "@" of the mail
// address that reaches it: refused when the gateway's own mail server
// cannot take that address (a blank, a character an address holds only
// inside quotes, a second "@", a control character, more than 64
// characters). An empty alias is none and is taken.
installsettings::Check checkAlias(const QString& alias);

} // namespace tessel::directory
