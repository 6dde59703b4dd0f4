// libFuzzer entry point for the PDU decoder: any input must give a result or
// the fallback, never a crash. Built only with -DTESSEL_FUZZ=ON and clang:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTESSEL_FUZZ=ON
//   cmake --build build-fuzz --target fuzz_pdu_decoder
//   build-fuzz/tests/bin/fuzz_pdu_decoder -max_total_time=60
#include "modemix/codec/pdudecoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static tessel::modemix::PDUDecoder decoder; // kept across inputs, as a device keeps it
    const QString pdu = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    QString sender, sc, coding, stamp;
    bool segment = false;
    const QString text = decoder.Decode(pdu, sender, sc, coding, stamp, segment);
    if (coding == u"unknown" && text != pdu)
        __builtin_trap();
    return 0;
}
