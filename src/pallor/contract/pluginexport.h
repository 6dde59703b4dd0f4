#pragma once

#include "pallor/contract/businessrule.h"

// The entry points every rule library exports. tessel_create_rule makes a
// new object of the class named (without the project name: "Inbound" or
// "Outbound"), or returns null for an unknown class.
#define TESSEL_RULE_CONTRACT_VERSION 1

extern "C" {
using TesselCreateRuleFn = tessel::BusinessRule* (*)(const char* className);
using TesselRuleContractFn = int (*)();
}

#define TESSEL_EXPORT_RULES(factoryFunction)                                                          \
    extern "C" __attribute__((visibility("default"))) int tessel_rule_contract_version()               \
    {                                                                                                 \
        return TESSEL_RULE_CONTRACT_VERSION;                                                          \
    }                                                                                                 \
    extern "C" __attribute__((visibility("default"))) tessel::BusinessRule* tessel_create_rule(        \
        const char* className)                                                                        \
    {                                                                                                 \
        return factoryFunction(className);                                                            \
    }
