#pragma once

#include <QString>

namespace tessel {

// Writes the machine's host name as LocalHostName under the mail gateway's
// settings key, where other parts of the system read the mail host's name.
// A settings store that refuses the write is warned about and otherwise
// ignored: the server listens all the same.
void SaveLocalHostName(const QString& HostName);

} // namespace tessel
