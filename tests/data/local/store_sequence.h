#pragma once

// Random sequences of what reaches the message store from a simulated server: own sends
// with their local echoes, receipts (with and without server id, failures, late, twice),
// recalls before and after their message, realtime messages, history pages, copies from the
// user's other devices and receipt timeouts. After every step and at the end, the store is
// checked against the server: each message stored once, none lost, no recall undone, sync
// cursors never moving back and the timeline in server order. Bytes drive every choice, so
// the suite feeds seeded random bytes and the fuzzer its own inputs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace store_sequence {

class Runner {
public:
    // One in-memory store, emptied before every sequence.
    Runner();
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Runs the sequence `data` spells; the broken rule with the steps taken, or none.
    std::optional<std::string> run(const std::uint8_t* data, std::size_t size);

private:
    struct Store;
    std::unique_ptr<Store> store_;
};

}  // namespace store_sequence
