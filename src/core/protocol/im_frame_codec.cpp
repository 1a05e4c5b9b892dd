/*
 * Encodes and decodes packet frames for one session, keeping its compressor, decompressor, cipher
 * and decrypt buffer from frame to frame. Going out, a packet is compressed, then sealed, then
 * given its header, all within one frame buffer. Coming in, the header and CRC are checked first,
 * then the payload is decrypted and last decompressed. Encoding follows the session's flags,
 * decoding those of the frame. Decodes share the buffer `opened_`, so two must not overlap on one
 * codec.
 */
#include "core/protocol/im_frame_codec.h"

#include "core/protocol/byte_view.h"
#include <QByteArrayView>

#include <cstring>
#include <limits>

namespace orvane::protocol {
namespace {

// A decrypt buffer this large is given back after the frame instead of kept.
constexpr size_t kKeptBufferBytes = 1024 * 1024;

// Other types are still processed by decode, but leave jsonText unset.
bool carriesJson(int type) {
    return type == 1 || type == 2 || type == 3 || type == 6;
}

}  // namespace

ImFrameCodec::ImFrameCodec(ImV2Session session) : session_(std::move(session)) {
    // Checked only when the flags ask for AES: a codec used just for decoding may hold no key.
    if ((session_.flags & kFlagAes) && (!session_.key || session_.key->size() != kAesKeyBytes))
        throw ArgumentError(QStringLiteral("encryption negotiated without a usable key"));
}

ImFrameCodec::~ImFrameCodec() = default;
ImFrameCodec::ImFrameCodec(ImFrameCodec&&) noexcept = default;
ImFrameCodec& ImFrameCodec::operator=(ImFrameCodec&&) noexcept = default;

// Built on first use, so a session that never compresses does not pay for it; inflater and cipher
// work alike.
GzipDeflater& ImFrameCodec::deflater() {
    if (!deflater_) deflater_ = std::make_unique<GzipDeflater>();
    return *deflater_;
}

GzipInflater& ImFrameCodec::inflater() {
    if (!inflater_) inflater_ = std::make_unique<GzipInflater>();
    return *inflater_;
}

GcmCipher& ImFrameCodec::cipher() {
    // Reads the key without testing it: callers check session_.key first, as encodeData and
    // processInbound do.
    if (!cipher_) cipher_ = std::make_unique<GcmCipher>(*session_.key);
    return *cipher_;
}

QByteArray ImFrameCodec::encodeData(std::string_view packetUtf8) {
    const auto* packet = reinterpret_cast<const uchar*>(packetUtf8.data());
    const size_t size = packetUtf8.size();
    const bool gzip = (session_.flags & kFlagGzip) && size > 0;
    const bool seal = (session_.flags & kFlagAes) && session_.key;
    const size_t sealBytes = seal ? kGcmNonceBytes + kGcmTagBytes : 0;
    const size_t bodyCapacity = gzip ? deflater().bound(size) : size;
    // Tested on the capacity, before anything is allocated, because the header's length field has
    // 32 bits.
    if (bodyCapacity + sealBytes > std::numeric_limits<quint32>::max())
        throw ArgumentError(QStringLiteral("payload too large: %1").arg(size));

    QByteArray frame(static_cast<qsizetype>(kFrameHeaderBytes + sealBytes + bodyCapacity), Qt::Uninitialized);
    uchar* payload = reinterpret_cast<uchar*>(frame.data()) + kFrameHeaderBytes;
    // The body starts past the room for the nonce, so compressed bytes need no move before
    // sealing.
    uchar* body = payload + (seal ? kGcmNonceBytes : 0);
    size_t bodySize = size;
    if (gzip) {
        bodySize = deflater().compress(packet, size, body);
    } else if (!seal && size > 0) {
        std::memcpy(body, packet, size);
    }
    // Compressed data is sealed from where it lies inside the frame; an uncompressed packet is
    // read straight from the caller's memory, which is why the copy above is skipped for it.
    if (seal) cipher().seal(gzip ? body : packet, bodySize, payload);
    const size_t payloadSize = bodySize + sealBytes;
    // Cuts the slack between capacity and real size. A 100-byte packet with neither flag takes 16
    // + 100 = 116 bytes and loses nothing.
    frame.truncate(static_cast<qsizetype>(kFrameHeaderBytes + payloadSize));

    ImFrameHeader header;
    header.flags = session_.flags;
    header.type = kFrameData;
    header.payloadLength = static_cast<quint32>(payloadSize);
    // Covers the payload as sent, compressed and sealed, since the receiver checks it before
    // decrypting. The header is written last because length and CRC are known only now.
    header.crc32 = crc32Of(payload, payloadSize);
    header.writeTo(reinterpret_cast<uchar*>(frame.data()));
    return frame;
}

void ImFrameCodec::processInbound(const ImFrameHeader& header, const uchar* payload, size_t size,
                                  std::string& out) {
    const bool open = (header.flags & kFlagAes) && session_.key;
    const bool gunzip = header.flags & kFlagGzip;
    const uchar* body = payload;
    size_t bodySize = size;
    if (open) {
        // Without this check the unsigned subtraction below would wrap to a huge size.
        if (size < size_t(kGcmNonceBytes + kGcmTagBytes))
            throw ArgumentError(QStringLiteral("ciphertext too short: %1").arg(size));
        bodySize = size - kGcmNonceBytes - kGcmTagBytes;
        // Decrypted data that is still compressed goes to the kept buffer; otherwise it lands in
        // `out` directly and no further step is needed.
        std::string& target = gunzip ? opened_ : out;
        target.resize(bodySize);
        cipher().open(payload, size, ubytes(target));
        body = ubytes(target);
    }
    if (gunzip) {
        inflater().inflate(body, bodySize, out);
        // Swapped with an empty string because clear() would keep the capacity. Exactly 1048576
        // bytes is still kept.
        if (opened_.capacity() > kKeptBufferBytes) std::string().swap(opened_);
    } else if (!open) {
        out.assign(reinterpret_cast<const char*>(payload), size);
    }
}

std::optional<DecodedV2Frame> ImFrameCodec::decode(const QByteArray& frame, bool sessionReady) {
    if (frame.size() < kFrameHeaderBytes) return std::nullopt;
    ImFrameHeader header;
    try {
        header = ImFrameHeader::parse(frame);
    } catch (const ArgumentError&) {
        return std::nullopt;
    }
    // Has to come before processInbound, which reads payloadLength bytes without comparing them
    // with the frame's size.
    if (!header.validate(frame)) return std::nullopt;
    DecodedV2Frame decoded;
    decoded.frameType = header.type;
    // Handled ahead of the sessionReady test, as the reply comes before the session is ready. An
    // unreadable one still returns a frame, with `handshake` empty, so the caller must test that
    // field.
    if (header.type == kFrameHandshake) {
        decoded.handshake = parseHandshakeResponse(header, frame);
        return decoded;
    }
    // Until then every other type is dropped, heartbeats included.
    if (!sessionReady) return std::nullopt;
    std::string processed;
    try {
        processInbound(header, ubytes(frame) + kFrameHeaderBytes, header.payloadLength, processed);
    } catch (const ArgumentError&) {
        // Only ArgumentError means a quiet rejection; other exceptions pass on to the caller.
        return std::nullopt;
    }
    if (carriesJson(header.type)) {
        if (!QByteArrayView(processed.data(), static_cast<qsizetype>(processed.size())).isValidUtf8())
            throw FormatError(QStringLiteral("Invalid UTF-8 byte"));
        decoded.jsonText = std::move(processed);
    }
    return decoded;
}

}  // namespace orvane::protocol
