#pragma once

#include <QString>

namespace tessel::router {

inline constexpr char kLegalNotice[] = "Copyright (C) Quillon. All rights reserved.";

// The running program's major, minor and revision numbers joined by ".",
// each plain decimal ("1.0.0").
QString VersionText();

} // namespace tessel::router
