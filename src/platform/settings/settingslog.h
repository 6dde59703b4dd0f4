#pragma once

#include <QLoggingCategory>

namespace tessel::settings {
// Log lines of the settings store (unreadable, corrupt or unwritable files).
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
}
