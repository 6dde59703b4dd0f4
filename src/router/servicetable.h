#pragma once

#include <QString>

namespace tessel::router {

// The three supervised services, numbered by ServiceType (1 to 3), always
// handled in this order.
struct ServiceEntry {
    int type;
    const char* className;   // the class created by name (the RPC class table names its program)
    const char* displayName; // "Portway", "Linkwell", "Arbiter"
};

inline constexpr int kServiceCount = 3;
const ServiceEntry& ServiceByType(int type); // TYPE 1 to 3
QString DisplayName(int type);               // empty for a number other than 1 to 3

} // namespace tessel::router
