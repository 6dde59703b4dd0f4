#pragma once

#include "modemix/manager/gsmmanager.h"
#include "modemix/query/queryrecord.h"

#include <QByteArray>
#include <QStringList>
#include <functional>

namespace tessel::modemix {

// Runs the driver once in query mode with the trial choices laid over the
// stored global values (the store is only read), hands every event to write
// as a record of queryrecord.h, shuts the devices down and ends with "done".
// Returns Init's result.
bool RunQuery(const query::QueryChoices& choices, const std::function<void(const QByteArray&)>& write,
              GSMManager::Options options = {});

// `tessel-modemix --query ...`: the arguments after "--query"; records go to
// standard output. The exit code: 0 after a run, whatever it found; 2 for
// bad arguments (the reason on standard error).
int RunQueryProgram(const QStringList& arguments);

} // namespace tessel::modemix
