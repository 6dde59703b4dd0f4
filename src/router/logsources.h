#pragma once

#include <QString>

// The sources the Router's own log lines name.
namespace tessel::router {

inline const QString kRouter = QStringLiteral("Router:");
inline const QString kController = QStringLiteral("Router: (Controller)");

} // namespace tessel::router
