#pragma once

#include "common/data/datahandler.h"

namespace tessel::test {

// A DataHandler whose protected helpers (the shapes the family methods use)
// tests may call.
class FrameHandler : public DataHandler {
public:
    using DataHandler::DataHandler;
    using DataHandler::BodyParam;
    using DataHandler::DateParam;
    using DataHandler::Execute;
    using DataHandler::IsTransLogOff;
    using DataHandler::Param;
    using DataHandler::Query;
    using DataHandler::RaiseDataError;
    using DataHandler::RunQueueScan;
    using DataHandler::RunReader;
    using DataHandler::RunReaderOrNothing;
    using DataHandler::RunVariantWriter;
    using DataHandler::RunWriter;
    using DataHandler::Trap;
};

} // namespace tessel::test
