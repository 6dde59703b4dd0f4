/*
 * Defines the logging category tessel.rpc, under which the rpc code logs.
 */
#include "platform/rpc/rpclog.h"

namespace tessel::rpc {
Q_LOGGING_CATEGORY(lcRpc, "tessel.rpc")
}
