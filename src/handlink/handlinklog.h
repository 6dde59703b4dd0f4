#pragma once

#include "platform/com/comerror.h"

#include <QString>
#include <exception>

// Log sources and texts shared by the listener and the manager.
namespace tessel::handlink {

inline const QString kListenerSource = QStringLiteral("SMSListener");
inline const QString kTimerSource = QStringLiteral("DeviceTimer");
inline const QString kManagerSource = QStringLiteral("SMSManager");

// "Handlink Library: (name)", the form in which the host sees a source.
QString wrappedSource(const QString& name);

// The present date and time as the events carry it.
QString nowText();

// Any trapped failure as a ComError; one that is none keeps its text.
ComError asComError(const std::exception& failure);

// "source: number. description".
QString failureText(const ComError& failure);

} // namespace tessel::handlink
