#include "store_sequence.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

constexpr std::uint32_t kSequences = 1500;
constexpr std::size_t kMinBytes = 24;
constexpr std::size_t kMaxBytes = 120;

TEST(StoreSequenceFuzz, SeededSequencesKeepTheStoreTrueToTheServer) {
    store_sequence::Runner runner;
    for (std::uint32_t seed = 0; seed < kSequences; ++seed) {
        std::mt19937 random(seed);
        std::vector<std::uint8_t> bytes(kMinBytes + random() % (kMaxBytes - kMinBytes));
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
        const auto failure = runner.run(bytes.data(), bytes.size());
        ASSERT_FALSE(failure) << "seed " << seed << ": " << *failure;
    }
}

}  // namespace
