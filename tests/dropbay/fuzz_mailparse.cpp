// libFuzzer entry point for the received-mail parser and the UTF-8 decoder:
// any input must give a result, never a crash. Built only with
// -DTESSEL_FUZZ=ON and clang:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTESSEL_FUZZ=ON \
//         -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined
//   cmake --build build-fuzz --target fuzz_mailparse
//   build-fuzz/tests/bin/fuzz_mailparse -max_total_time=60
#include "dropbay/mailparse/messageparser.h"
#include "dropbay/mailparse/transferdecode.h"
#include "platform/text/windows1252.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = tessel::windows1252::toUnicode(
        QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    const tessel::mailparse::ParsedMessage message = tessel::mailparse::ParseMessage(text);
    if (message.Subject.size() > 255)
        __builtin_trap();
    return 0;
}
