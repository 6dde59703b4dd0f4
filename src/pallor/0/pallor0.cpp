// The entry points of libpallor_0.so: the conversion rules.
#include "pallor/0/inboundrule.h"
#include "pallor/0/outboundrule.h"
#include "pallor/contract/pluginexport.h"

#include <cstring>

namespace {

tessel::BusinessRule* createPallor0Rule(const char* className)
{
    if (std::strcmp(className, "Inbound") == 0)
        return new tessel::pallor0::InboundRule();
    if (std::strcmp(className, "Outbound") == 0)
        return new tessel::pallor0::OutboundRule();
    return nullptr;
}

} // namespace

TESSEL_EXPORT_RULES(createPallor0Rule)
