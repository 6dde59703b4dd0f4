/*
 * Declares the rpc logging category, so that several sources share one definition.
 */
#pragma once

#include <QLoggingCategory>

namespace tessel::rpc {
Q_DECLARE_LOGGING_CATEGORY(lcRpc)
}
