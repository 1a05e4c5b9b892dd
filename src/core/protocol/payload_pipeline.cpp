#include "core/protocol/payload_pipeline.h"

#include "core/protocol/realtime_log.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

namespace orvane::protocol {
namespace {

constexpr int kGzipWindowBits = 16 + MAX_WBITS;
constexpr int kDefaultMemLevel = 8;
constexpr qsizetype kInflateChunkBytes = 64 * 1024;

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

void requireKeyLength(const QByteArray& key) {
    if (key.size() != kAesKeyBytes)
        throw ArgumentError(QStringLiteral("invalid AES key length: %1").arg(key.size()));
}

auto ubytes(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }
auto ubytes(QByteArray& data) { return reinterpret_cast<unsigned char*>(data.data()); }

}  // namespace

QByteArray gzipCompress(const QByteArray& data) {
    if (data.isEmpty()) return {};
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kDefaultMemLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw ArgumentError(QStringLiteral("gzip init failed"));
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))), Qt::Uninitialized);
    stream.next_in = const_cast<Bytef*>(ubytes(data));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = ubytes(out);
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    const auto written = static_cast<qsizetype>(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) throw ArgumentError(QStringLiteral("gzip compression failed"));
    out.truncate(written);
    return out;
}

QByteArray gzipDecompress(const QByteArray& data, qsizetype maxBytes) {
    if (data.isEmpty()) return {};
    z_stream stream{};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) throw ArgumentError(QStringLiteral("gunzip init failed"));
    struct Guard {
        z_stream* s;
        ~Guard() { inflateEnd(s); }
    } guard{&stream};
    stream.next_in = const_cast<Bytef*>(ubytes(data));
    stream.avail_in = static_cast<uInt>(data.size());
    QByteArray out;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const qsizetype used = out.size();
        if (used >= maxBytes + 1) break;
        const qsizetype grow = std::min(kInflateChunkBytes, maxBytes + 1 - used);
        out.resize(used + grow);
        stream.next_out = ubytes(out) + used;
        stream.avail_out = static_cast<uInt>(grow);
        rc = inflate(&stream, Z_NO_FLUSH);
        out.resize(used + grow - static_cast<qsizetype>(stream.avail_out));
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK) throw ArgumentError(QStringLiteral("corrupt gzip data"));
        if (stream.avail_in == 0 && stream.avail_out != 0)
            throw ArgumentError(QStringLiteral("truncated gzip data"));
    }
    if (out.size() > maxBytes) {
        qCWarning(lcRealtime).noquote() << "v2 inbound gunzip output over" << maxBytes << "bytes, frame dropped";
        throw ArgumentError(QStringLiteral("gunzip output exceeds %1 bytes").arg(maxBytes));
    }
    return out;
}

QByteArray aesGcmEncrypt(const QByteArray& plain, const QByteArray& key) {
    requireKeyLength(key);
    QByteArray out(kGcmNonceBytes + plain.size() + kGcmTagBytes, Qt::Uninitialized);
    unsigned char* nonce = ubytes(out);
    if (RAND_bytes(nonce, kGcmNonceBytes) != 1) throw ArgumentError(QStringLiteral("secure random failed"));
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    unsigned char* cipher = nonce + kGcmNonceBytes;
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonceBytes, nullptr) == 1 &&
                    EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, ubytes(key), nonce) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), cipher, &len, ubytes(plain), static_cast<int>(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagBytes, cipher + plain.size()) == 1;
    if (!ok) throw ArgumentError(QStringLiteral("AES-GCM encryption failed"));
    return out;
}

QByteArray aesGcmDecrypt(const QByteArray& sealed, const QByteArray& key) {
    if (sealed.size() < kGcmNonceBytes + kGcmTagBytes)
        throw ArgumentError(QStringLiteral("ciphertext too short: %1").arg(sealed.size()));
    requireKeyLength(key);
    const unsigned char* nonce = ubytes(sealed);
    const unsigned char* cipher = nonce + kGcmNonceBytes;
    const int cipherLen = static_cast<int>(sealed.size() - kGcmNonceBytes - kGcmTagBytes);
    QByteArray tag = sealed.right(kGcmTagBytes);
    QByteArray plain(std::max(cipherLen, 1), Qt::Uninitialized);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int total = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonceBytes, nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, ubytes(key), nonce) == 1 &&
              EVP_DecryptUpdate(ctx.get(), ubytes(plain), &len, cipher, cipherLen) == 1;
    total = len;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagBytes, ubytes(tag)) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), ubytes(plain) + total, &len) == 1;
    if (!ok) throw ArgumentError(QStringLiteral("AES-GCM authentication failed"));
    plain.truncate(total + len);
    return plain;
}

QByteArray processOutbound(int flags, const QByteArray& payload, const std::optional<QByteArray>& key) {
    QByteArray out = (flags & kFlagGzip) ? gzipCompress(payload) : payload;
    if ((flags & kFlagAes) && key) out = aesGcmEncrypt(out, *key);
    return out;
}

QByteArray processInbound(int flags, const QByteArray& payload, const std::optional<QByteArray>& key) {
    QByteArray out = ((flags & kFlagAes) && key) ? aesGcmDecrypt(payload, *key) : payload;
    if (flags & kFlagGzip) out = gzipDecompress(out);
    return out;
}

}  // namespace orvane::protocol
