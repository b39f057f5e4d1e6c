// SPDX-License-Identifier: MIT
// The libFuzzer entry of one fuzz target; VORLIX_FUZZ_TARGET names the
// target's function (see targets/fuzz_targets.hpp). A broken promise is
// reported and aborts, so that libFuzzer keeps the input as a crash.
#include <cstdio>
#include <cstdlib>

#include "targets/fuzz_targets.hpp"

#define VORLIX_FUZZ_TEXT(x) #x
#define VORLIX_FUZZ_NAME(x) VORLIX_FUZZ_TEXT(x)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* fault = vorlix::fuzz::VORLIX_FUZZ_TARGET(data, size)) {
        std::fprintf(stderr, "vorlix fuzz target %s: %s\n", VORLIX_FUZZ_NAME(VORLIX_FUZZ_TARGET), fault);
        std::abort();
    }
    return 0;
}
