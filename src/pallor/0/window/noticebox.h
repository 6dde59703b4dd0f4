#pragma once

#include "pallor/0/settingsstore.h"

class QWidget;

namespace tessel::pallor0 {

// A window's notices as real message boxes over `parent`.
NoticeFn MessageBoxNotice(QWidget* parent);

} // namespace tessel::pallor0
