// The entry points of libpallor_0.so: the conversion rules.
#include "pallor/0/window/windowedrules.h"
#include "pallor/contract/pluginexport.h"

#include <cstring>

namespace {

// Names are matched exactly, case included, and className must not be null. An unknown name gives
// null; otherwise the caller receives a new object that nothing here keeps.
tessel::BusinessRule* createPallor0Rule(const char* className)
{
    if (std::strcmp(className, "Inbound") == 0)
        return new tessel::pallor0::WindowedInboundRule();
    if (std::strcmp(className, "Outbound") == 0)
        return new tessel::pallor0::WindowedOutboundRule();
    return nullptr;
}

} // namespace

TESSEL_EXPORT_RULES(createPallor0Rule)
