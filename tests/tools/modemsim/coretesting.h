#pragma once

#include "modemsim/modemcore.h"

namespace tessel::modemsim::testing {

// Feeds the input whole or one byte at a time, and returns every byte the
// modem wrote. Both ways must give the same answer: a modem reads a stream,
// not packets.
inline QByteArray exchange(ModemCore& modem, const QByteArray& input, bool byteWise = false, qint64 nowMs = 0)
{
    if (byteWise) {
        for (char c : input)
            modem.feed(QByteArray(1, c), nowMs);
    } else {
        modem.feed(input, nowMs);
    }
    QByteArray written;
    for (const OutputChunk& chunk : modem.takeOutput())
        written += chunk.bytes;
    return written;
}

// A modem with echo off, as the driver leaves it after ATE0.
inline void quietEcho(ModemCore& modem)
{
    modem.setEcho(false);
}

} // namespace tessel::modemsim::testing
