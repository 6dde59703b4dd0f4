#pragma once

#include <QByteArrayView>
#include <optional>

// The user-data header of an SMS (3GPP TS 23.040): its length octet and the
// information elements behind it.
namespace tessel::modemix {

struct Concatenation {
    int reference = 0;
    bool sixteenBitReference = false;
    int count = 0;
    int number = 0;
};

struct UserDataHeader {
    int octets = 0; // the whole header, its length octet included
    // The concatenation element (8-bit or 16-bit reference) that holds; an
    // element with a part number of 0 or above the count is ignored, as the
    // standard asks, and of several the last one counts.
    std::optional<Concatenation> concatenation;
    // A national language shift element: the text is written in a table
    // this codec does not have.
    bool nationalLanguageShift = false;
};

// Reads the header at the start of the user data (the octets the user-data
// length covers). Nothing when the header does not fit or an element runs
// past it. Elements this codec does not know are skipped.
std::optional<UserDataHeader> ReadUserDataHeader(QByteArrayView userData);

} // namespace tessel::modemix
