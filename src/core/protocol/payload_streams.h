#pragma once

// Gzip streams and AES-256-GCM contexts that live as long as their owner: a connection
// builds them once and resets them between frames, instead of paying for their set-up (a
// quarter of a megabyte of zlib state, fetched from the allocator) with every frame.

#include "core/protocol/payload_pipeline.h"

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <string>

struct z_stream_s;
struct evp_cipher_ctx_st;

namespace orvane::protocol {

class GzipDeflater {
public:
    GzipDeflater();  // throws ArgumentError "gzip init failed"
    ~GzipDeflater();
    GzipDeflater(const GzipDeflater&) = delete;
    GzipDeflater& operator=(const GzipDeflater&) = delete;

    // The most bytes that compressing `size` bytes can take.
    size_t bound(size_t size) const;
    // Compresses `size` bytes at `in` into one gzip stream at `out`, which holds at least
    // bound(size) bytes; returns the bytes written. Throws ArgumentError on a zlib failure.
    size_t compress(const uchar* in, size_t size, uchar* out);

private:
    std::unique_ptr<z_stream_s> stream_;
};

class GzipInflater {
public:
    GzipInflater();  // throws ArgumentError "gunzip init failed"
    ~GzipInflater();
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    // Replaces `out` with the inflated bytes of one gzip stream; empty input gives empty
    // output. Throws ArgumentError for corrupt or truncated data and for output beyond
    // `maxBytes`.
    void inflate(const uchar* in, size_t size, std::string& out, qsizetype maxBytes = kMaxInflatedBytes);

private:
    std::unique_ptr<z_stream_s> stream_;
};

// AES-256-GCM under one key, keyed once; every sealed message gets a fresh random nonce.
class GcmCipher {
public:
    explicit GcmCipher(const QByteArray& key);  // throws ArgumentError for a key that is not 32 bytes
    ~GcmCipher();
    GcmCipher(const GcmCipher&) = delete;
    GcmCipher& operator=(const GcmCipher&) = delete;

    // Writes nonce | ciphertext | tag (size + 28 bytes) to `out`. `plain` may be out + 12
    // (in place). Throws ArgumentError.
    void seal(const uchar* plain, size_t size, uchar* out);
    // Opens `size` sealed bytes into `plain` (size - 28 bytes). Throws ArgumentError when
    // they are too short or the tag does not match.
    void open(const uchar* sealed, size_t size, uchar* plain);

private:
    struct ContextDeleter {
        void operator()(evp_cipher_ctx_st* context) const;
    };
    std::unique_ptr<evp_cipher_ctx_st, ContextDeleter> sealer_;
    std::unique_ptr<evp_cipher_ctx_st, ContextDeleter> opener_;
};

}  // namespace orvane::protocol
