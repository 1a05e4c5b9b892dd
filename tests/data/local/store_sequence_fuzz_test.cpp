/*
 * Runs the sequence checker on seeded random bytes and on the input files of the corpus directory.
 * Both tests reuse one Runner for all their inputs and stop at the first broken rule, naming the
 * seed or file that replays it.
 */
#include "store_sequence.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>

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
        // The upper bound is exclusive, so lengths run from 24 to 119 bytes, which makes 8 to 40
        // steps of three bytes. The standard fixes the output of mt19937, so a seed gives the same
        // sequence on every platform.
        std::vector<std::uint8_t> bytes(kMinBytes + random() % (kMaxBytes - kMinBytes));
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
        const auto failure = runner.run(bytes.data(), bytes.size());
        ASSERT_FALSE(failure) << "seed " << seed << ": " << *failure;
    }
}

// The fuzzer's committed inputs, its seeds and the sequences that once broke a rule, run in
// every tree, also where no clang builds the fuzzer.
TEST(StoreSequenceFuzz, TheFuzzersCommittedInputsKeepTheStoreTrueToTheServer) {
    const QDir corpus(testing_support::sourceDir() + QStringLiteral("/fuzz/corpus/store_sequence"));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    // With no files the loop would check nothing and still pass.
    ASSERT_FALSE(names.isEmpty()) << corpus.path().toStdString();
    store_sequence::Runner runner;
    for (const QString& name : names) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = file.readAll();
        const auto failure = runner.run(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                        static_cast<std::size_t>(bytes.size()));
        ASSERT_FALSE(failure) << name.toStdString() << ": " << *failure;
    }
}

}  // namespace
