/*
 * Checks in two tables how one filter entry matches an IPv4 address and how a list of entries
 * separated by ";" decides whether a client is accepted. Malformed entries and addresses are
 * expected to give no match rather than an error. Failure messages print the entry or list with
 * the address, which identifies the row.
 */
#include "drawbox/serverhandler/addressfilter.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

TEST(MatchIPAddress, Table)
{
    struct Case {
        const char* entry;
        const char* address;
        bool matches;
    };
    const Case cases[] = {
        {"192.168.1.10", "192.168.1.10", true},
        {"192.168.1.10", "192.168.1.100", false},
        {"192.168.1.*", "192.168.1.77", true},
        {"192.168.1.*", "192.168.2.77", false},
        {"*.*.*.*", "10.0.0.1", true},
        {"10.*.0.*", "10.200.0.3", true},
        {"1*.0.0.1", "10.0.0.1", false},        // "*" with digits is compared as text
        {"10.0.0.*", "10.0.0.256", false},      // a piece beyond 255
        {"10.0.0.*", "10.0.0.x", false},        // not a number
        {"10.0.*", "10.0.0.1", false},          // three pieces
        {"mail.example.com", "10.0.0.1", false}, // host names never match
        {"", "10.0.0.1", false},
        {" 10.0.0.1", "10.0.0.1", false},       // blanks are not removed
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchIPAddress(c.entry, c.address), c.matches) << c.entry << " / " << c.address;
}

TEST(IsClientAccepted, Table)
{
    struct Case {
        const char* list;
        const char* address;
        bool accepted;
    };
    // An empty list accepts the address, but an empty piece beside other entries does not:
    // "10.0.0.*;" still refuses 127.0.0.1. An empty piece in the middle does not end the search
    // either, so 192.168.*.* is reached.
    const Case cases[] = {
        {"", "203.0.113.9", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"10.0.0.*;127.0.0.1", "127.0.0.1", true},
        {"10.0.0.*; 127.0.0.1", "127.0.0.1", false}, // the blank after ";" spoils the entry
        {"10.0.0.*;", "127.0.0.1", false},
        {"10.0.0.*;;192.168.*.*", "192.168.4.4", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsClientAccepted(c.list, c.address), c.accepted) << '"' << c.list << "\" / " << c.address;
}

} // namespace
} // namespace tessel
