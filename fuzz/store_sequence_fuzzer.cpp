// libFuzzer target for the message store: each input spells one sequence of sends, receipts,
// recalls, realtime messages and history pages (see tests/data/local/store_sequence.h), run
// against an in-memory store and checked against the simulated server after every step.
#include "store_sequence.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static store_sequence::Runner runner;
    if (const auto failure = runner.run(data, size)) {
        std::fprintf(stderr, "store sequence broke a rule: %s\n", failure->c_str());
        std::abort();
    }
    return 0;
}
