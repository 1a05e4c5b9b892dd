#pragma once

#include "core/errors/app_errors.h"

#include <QByteArray>

#include <optional>

namespace orvane::protocol {

// Payload flag bits shared by frame headers and negotiated sessions.
constexpr int kFlagGzip = 0x01;
constexpr int kFlagAes = 0x02;
// AES-256-GCM layout: nonce | ciphertext | tag.
constexpr int kAesKeyBytes = 32;
constexpr int kGcmNonceBytes = 12;
constexpr int kGcmTagBytes = 16;
// Inflated payloads larger than this are refused so a small frame cannot expand without bound.
constexpr qsizetype kMaxInflatedBytes = 16 * 1024 * 1024;

// Bad input handed to the codec (short frame, bad magic, bad ciphertext...).
class ArgumentError : public AppError {
public:
    using AppError::AppError;
    QString typeName() const override { return QStringLiteral("ArgumentError"); }
};

// gzip with default settings; empty stays empty. Throws ArgumentError on a zlib failure.
QByteArray gzipCompress(const QByteArray& data);
// Inflates one gzip stream, refusing output beyond `maxBytes`. Empty stays empty.
QByteArray gzipDecompress(const QByteArray& data, qsizetype maxBytes = kMaxInflatedBytes);

// AES-256-GCM with a fresh random nonce; the result is nonce | ciphertext | tag.
// Throws ArgumentError for a key that is not 32 bytes.
QByteArray aesGcmEncrypt(const QByteArray& plain, const QByteArray& key);
// Reverses aesGcmEncrypt; throws ArgumentError when too short or the tag does not match.
QByteArray aesGcmDecrypt(const QByteArray& sealed, const QByteArray& key);

// Outbound payload: gzip when bit 0 is set, then AES-GCM when bit 1 is set and a key is given.
QByteArray processOutbound(int flags, const QByteArray& payload, const std::optional<QByteArray>& key);
// Inbound payload, driven by the frame's own flags: decrypt (bit 1, key given), then gunzip (bit 0).
QByteArray processInbound(int flags, const QByteArray& payload, const std::optional<QByteArray>& key);

}  // namespace orvane::protocol
