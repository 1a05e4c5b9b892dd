/*
 * Turns whole payloads to and from their wire form, with a stream or cipher that lives for one
 * call. Outbound data is compressed and then sealed; inbound data goes through the inverse steps
 * in the opposite order. The flag bits choose the steps, and sealing or opening also needs a key.
 */
#include "core/protocol/payload_pipeline.h"

#include "core/protocol/byte_view.h"
#include "core/protocol/payload_streams.h"

#include <string>

namespace orvane::protocol {

// One-off payloads (the handshake, tests, the development server) run through the same
// streams a connection keeps, built for the call.

QByteArray gzipCompress(const QByteArray& data) {
    if (data.isEmpty()) return {};
    GzipDeflater deflater;
    // Allocates the worst case uninitialised, since compress() overwrites what it reports;
    // truncate() then cuts the buffer to the real length.
    QByteArray out(static_cast<qsizetype>(deflater.bound(static_cast<size_t>(data.size()))),
                   Qt::Uninitialized);
    out.truncate(static_cast<qsizetype>(
        deflater.compress(ubytes(data), static_cast<size_t>(data.size()), ubytes(out))));
    return out;
}

QByteArray gzipDecompress(const QByteArray& data, qsizetype maxBytes) {
    if (data.isEmpty()) return {};
    std::string out;
    GzipInflater().inflate(ubytes(data), static_cast<size_t>(data.size()), out, maxBytes);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

QByteArray aesGcmEncrypt(const QByteArray& plain, const QByteArray& key) {
    GcmCipher cipher(key);
    // 100 plain bytes need 12 + 100 + 16 = 128.
    QByteArray out(kGcmNonceBytes + plain.size() + kGcmTagBytes, Qt::Uninitialized);
    cipher.seal(ubytes(plain), static_cast<size_t>(plain.size()), ubytes(out));
    return out;
}

QByteArray aesGcmDecrypt(const QByteArray& sealed, const QByteArray& key) {
    // Keeps the size computed for the plaintext from going negative; exactly 28 bytes is valid and
    // opens to an empty result.
    if (sealed.size() < kGcmNonceBytes + kGcmTagBytes)
        throw ArgumentError(QStringLiteral("ciphertext too short: %1").arg(sealed.size()));
    GcmCipher cipher(key);
    QByteArray plain(sealed.size() - kGcmNonceBytes - kGcmTagBytes, Qt::Uninitialized);
    cipher.open(ubytes(sealed), static_cast<size_t>(sealed.size()), ubytes(plain));
    return plain;
}

QByteArray processOutbound(int flags, const QByteArray& payload, const std::optional<QByteArray>& key) {
    // Gzip must come first, because ciphertext has no redundancy left to compress.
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
