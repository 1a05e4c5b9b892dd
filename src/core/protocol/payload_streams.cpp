/*
 * Wraps zlib and OpenSSL state so that one object can process many payloads in turn. The
 * constructors do the costly set-up; a call then resets the zlib stream, or gives the keyed cipher
 * context a new nonce, and runs one complete message through it. Calls on one object share that
 * state, so they must not overlap. Failures surface as ArgumentError, and what an output buffer
 * holds after one is not a result.
 */
#include "core/protocol/payload_streams.h"

#include "core/protocol/realtime_log.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace orvane::protocol {
namespace {

// Adding 16 to the window bits makes zlib use the gzip wrapper instead of its own, for both
// directions.
constexpr int kGzipWindowBits = 16 + MAX_WBITS;
constexpr int kDefaultMemLevel = 8;
// Output grows from the size the gzip trailer states (capped by what deflate can reach,
// about 1032:1) and at least by this much per step.
constexpr size_t kInflateStepBytes = 64 * 1024;
constexpr size_t kDeflateMaxRatio = 1032;
// The gzip trailer is a 4-byte CRC followed by the 4-byte uncompressed length.
constexpr size_t kGzipTrailerBytes = 8;

}  // namespace

GzipDeflater::GzipDeflater() : stream_(std::make_unique<z_stream>()) {
    if (deflateInit2(stream_.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kDefaultMemLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        // The destructor does not run when a constructor throws, so deflateEnd is not called on a
        // stream that failed to initialise.
        stream_.reset();
        throw ArgumentError(QStringLiteral("gzip init failed"));
    }
}

GzipDeflater::~GzipDeflater() {
    if (stream_) deflateEnd(stream_.get());
}

size_t GzipDeflater::bound(size_t size) const {
    return deflateBound(stream_.get(), static_cast<uLong>(size));
}

size_t GzipDeflater::compress(const uchar* in, size_t size, uchar* out) {
    z_stream* s = stream_.get();
    // Drops the previous payload's history but keeps the allocated memory, so the output is a gzip
    // stream that stands alone.
    deflateReset(s);
    s->next_in = const_cast<Bytef*>(in);
    s->avail_in = static_cast<uInt>(size);
    s->next_out = out;
    // The capacity of `out` is assumed, not checked: a smaller buffer would be overrun. With this
    // much room one Z_FINISH call can complete the stream, so any result but Z_STREAM_END is a
    // failure.
    s->avail_out = static_cast<uInt>(bound(size));
    const int rc = deflate(s, Z_FINISH);
    // Must be read before the reset below, which zeroes it.
    const size_t written = s->total_out;
    // A finished stream bounds no further output (its gzip wrapper counts as written), so
    // the stream is left ready for bound() and the next payload.
    deflateReset(s);
    if (rc != Z_STREAM_END) throw ArgumentError(QStringLiteral("gzip compression failed"));
    return written;
}

GzipInflater::GzipInflater() : stream_(std::make_unique<z_stream>()) {
    if (inflateInit2(stream_.get(), kGzipWindowBits) != Z_OK) {
        stream_.reset();
        throw ArgumentError(QStringLiteral("gunzip init failed"));
    }
}

GzipInflater::~GzipInflater() {
    if (stream_) inflateEnd(stream_.get());
}

void GzipInflater::inflate(const uchar* in, size_t size, std::string& out, qsizetype maxBytes) {
    out.clear();
    if (size == 0) return;
    z_stream* s = stream_.get();
    inflateReset(s);
    s->next_in = const_cast<Bytef*>(in);
    s->avail_in = static_cast<uInt>(size);
    // One byte above the maximum tells a full result from an oversized one: with maxBytes 10, ten
    // bytes can still reach the stream's end, while an eleventh proves the excess.
    const size_t limit = static_cast<size_t>(maxBytes) + 1;
    // The trailer's length is the sender's word: a first guess, never more than deflate can
    // produce from this input.
    size_t guess = kInflateStepBytes;
    if (size >= kGzipTrailerBytes) {
        const uchar* t = in + size - 4;
        // The length is little-endian: bytes 00 01 00 00 state 256.
        const size_t stated = size_t(t[0]) | size_t(t[1]) << 8 | size_t(t[2]) << 16 | size_t(t[3]) << 24;
        // A 20-byte input stating 1,000,000 is cut to 20 * 1032 = 20,640; a stated zero becomes 1
        // so that zlib has some output space.
        guess = std::max<size_t>(1, std::min(stated, size * kDeflateMaxRatio));
    }
    int rc = Z_OK;
    while (out.size() < limit) {
        const size_t used = out.size();
        // Later rounds double the output or add 64 KiB, whichever is more: 1,000 bytes grow by
        // 65,536, and 100,000 by 100,000. The limit caps every step.
        const size_t grow = std::min(used == 0 ? guess : std::max(used, kInflateStepBytes), limit - used);
        out.resize(used + grow);
        // resize() may move the string's storage, so the pointer is taken afresh in each round.
        s->next_out = reinterpret_cast<Bytef*>(out.data()) + used;
        s->avail_out = static_cast<uInt>(grow);
        rc = ::inflate(s, Z_NO_FLUSH);
        // Cuts off the unfilled tail, so out.size() is again the count of bytes produced.
        out.resize(used + grow - s->avail_out);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK) throw ArgumentError(QStringLiteral("corrupt gzip data"));
        // Spent input with output space to spare means the stream stopped early. If the space is
        // full, zlib may still hold pending output, so the loop goes on.
        if (s->avail_in == 0 && s->avail_out != 0) throw ArgumentError(QStringLiteral("truncated gzip data"));
    }
    // Reached without Z_STREAM_END only when the output hit the limit, so both conditions mean too
    // much output.
    if (rc != Z_STREAM_END || static_cast<qsizetype>(out.size()) > maxBytes) {
        qCWarning(lcRealtime).noquote()
            << "v2 inbound gunzip output over" << maxBytes << "bytes, frame dropped";
        out.clear();
        throw ArgumentError(QStringLiteral("gunzip output exceeds %1 bytes").arg(maxBytes));
    }
}

void GcmCipher::ContextDeleter::operator()(evp_cipher_ctx_st* context) const {
    EVP_CIPHER_CTX_free(context);
}

GcmCipher::GcmCipher(const QByteArray& key) : sealer_(EVP_CIPHER_CTX_new()), opener_(EVP_CIPHER_CTX_new()) {
    if (key.size() != kAesKeyBytes)
        throw ArgumentError(QStringLiteral("invalid AES key length: %1").arg(key.size()));
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    // The order matters: the cipher is chosen first, then its nonce length, then the key. The
    // nonce is left for each message, and the chain stops at the first failure, including a
    // context that could not be allocated.
    const bool ok =
        sealer_ && opener_ &&
        EVP_EncryptInit_ex(sealer_.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(sealer_.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonceBytes, nullptr) == 1 &&
        EVP_EncryptInit_ex(sealer_.get(), nullptr, nullptr, k, nullptr) == 1 &&
        EVP_DecryptInit_ex(opener_.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(opener_.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonceBytes, nullptr) == 1 &&
        EVP_DecryptInit_ex(opener_.get(), nullptr, nullptr, k, nullptr) == 1;
    if (!ok) throw ArgumentError(QStringLiteral("AES-GCM set-up failed"));
}

GcmCipher::~GcmCipher() = default;

void GcmCipher::seal(const uchar* plain, size_t size, uchar* out) {
    uchar* nonce = out;
    uchar* cipher = out + kGcmNonceBytes;
    if (RAND_bytes(nonce, kGcmNonceBytes) != 1) throw ArgumentError(QStringLiteral("secure random failed"));
    EVP_CIPHER_CTX* ctx = sealer_.get();
    int len = 0;
    // Passing only the nonce keeps the cipher and key from the constructor. GCM ciphertext is as
    // long as its plaintext, so the tag goes at cipher + size.
    const bool ok = EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce) == 1 &&
                    EVP_EncryptUpdate(ctx, cipher, &len, plain, static_cast<int>(size)) == 1 &&
                    EVP_EncryptFinal_ex(ctx, cipher + len, &len) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kGcmTagBytes, cipher + size) == 1;
    if (!ok) throw ArgumentError(QStringLiteral("AES-GCM encryption failed"));
}

void GcmCipher::open(const uchar* sealed, size_t size, uchar* plain) {
    if (size < size_t(kGcmNonceBytes + kGcmTagBytes))
        throw ArgumentError(QStringLiteral("ciphertext too short: %1").arg(size));
    // The check above keeps this unsigned subtraction from wrapping; 28 sealed bytes give 0.
    const int cipherLen = static_cast<int>(size - kGcmNonceBytes - kGcmTagBytes);
    std::array<uchar, kGcmTagBytes> tag;
    std::memcpy(tag.data(), sealed + size - kGcmTagBytes, kGcmTagBytes);
    uchar spare = 0;  // an output address for an empty plaintext
    // OpenSSL treats a null output pointer as a sign that the input is associated data, so an
    // empty message still needs a real address.
    uchar* target = cipherLen > 0 ? plain : &spare;
    EVP_CIPHER_CTX* ctx = opener_.get();
    int len = 0;
    int total = 0;
    bool ok = EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, sealed) == 1 &&
              EVP_DecryptUpdate(ctx, target, &len, sealed + kGcmNonceBytes, cipherLen) == 1;
    total = len;
    // The tag must be set before the final call, which compares it. Until that succeeds, the bytes
    // already written to `plain` are unverified and must not be used.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kGcmTagBytes, tag.data()) == 1 &&
         EVP_DecryptFinal_ex(ctx, target + total, &len) == 1;
    if (!ok) throw ArgumentError(QStringLiteral("AES-GCM authentication failed"));
}

}  // namespace orvane::protocol
