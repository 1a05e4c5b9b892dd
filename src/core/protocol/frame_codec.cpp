/*
 * Builds and reads the fixed header of a binary frame, and makes the handshake offer and reads its
 * reply. Going out, encodeFrameFull measures and checksums the payload and puts the header before
 * it. Coming in, parse reads the fields without checking that the payload has arrived; validate
 * and payload each check that for themselves. Packet frames are passed to a short-lived
 * ImFrameCodec, which in turn relies on parse, validate and parseHandshakeResponse here.
 */
#include "core/protocol/frame_codec.h"

#include "core/protocol/byte_view.h"
#include "core/protocol/im_frame_codec.h"
#include "core/protocol/realtime_packet.h"

#include <QByteArrayView>
#include <QtEndian>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <limits>

namespace orvane::protocol {
namespace {

constexpr unsigned char kMagic0 = 0x56;  // 'V'
constexpr unsigned char kMagic1 = 0x51;  // 'Q'


void requireUtf8(const QByteArray& bytes) {
    if (!QByteArrayView(bytes).isValidUtf8()) throw FormatError(QStringLiteral("Invalid UTF-8 byte"));
}

// Reads an optional text key; false when present with another type.
bool readText(const nlohmann::ordered_json& object, const char* key, QString& out) {
    const auto it = object.find(key);
    // A null counts as absent: `out` keeps what it held and the reply is still accepted.
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

}  // namespace

QByteArray ImFrameHeader::toBytes() const {
    QByteArray out(kFrameHeaderBytes, '\0');
    writeTo(reinterpret_cast<uchar*>(out.data()));
    return out;
}

// Layout: magic at 0 and 1, four single-byte fields at 2 to 5, length at 6, CRC at 10, reserved2
// at 14. The caller provides room for all 16 bytes. Single-byte fields keep their low 8 bits only,
// so flags of 0x101 would go out as 0x01.
void ImFrameHeader::writeTo(uchar* p) const {
    p[0] = kMagic0;
    p[1] = kMagic1;
    p[2] = static_cast<uchar>(version);
    p[3] = static_cast<uchar>(flags);
    p[4] = static_cast<uchar>(reserved);
    p[5] = static_cast<uchar>(type);
    qToBigEndian<quint32>(payloadLength, p + 6);
    qToBigEndian<quint32>(crc32, p + 10);
    qToBigEndian<quint16>(static_cast<quint16>(reserved2), p + 14);
}

ImFrameHeader ImFrameHeader::parse(const QByteArray& frame) {
    if (frame.size() < kFrameHeaderBytes)
        throw ArgumentError(QStringLiteral("frame too short: %1 < %2").arg(frame.size()).arg(kFrameHeaderBytes));
    const uchar* p = ubytes(frame);
    if (p[0] != kMagic0 || p[1] != kMagic1)
        throw ArgumentError(QStringLiteral("bad magic: 0x") + QString::number(qFromBigEndian<quint16>(p), 16));
    // Offsets mirror writeTo and must change together with it. Length bytes 00 00 01 00 read as
    // 256. Version and type are handed on unjudged.
    ImFrameHeader header;
    header.version = p[2];
    header.flags = p[3];
    header.reserved = p[4];
    header.type = p[5];
    header.payloadLength = qFromBigEndian<quint32>(p + 6);
    header.crc32 = qFromBigEndian<quint32>(p + 10);
    header.reserved2 = qFromBigEndian<quint16>(p + 14);
    return header;
}

bool ImFrameHeader::validate(const QByteArray& frame) const {
    // Summed in 64 bits: a declared length of 4294967295 plus 16 would wrap in 32 bits and pass as
    // short. Bytes after the payload are tolerated and stay out of the CRC.
    if (static_cast<qint64>(frame.size()) < kFrameHeaderBytes + static_cast<qint64>(payloadLength)) return false;
    // An empty payload is sent with CRC 0, so a heartbeat passes here.
    if (crc32 == 0) return true;
    return crc32Of(ubytes(frame) + kFrameHeaderBytes, payloadLength) == crc32;
}

QByteArray ImFrameHeader::payload(const QByteArray& frame) const {
    const qint64 needed = kFrameHeaderBytes + static_cast<qint64>(payloadLength);
    if (static_cast<qint64>(frame.size()) < needed)
        throw ArgumentError(QStringLiteral("frame payload truncated: %1 < %2").arg(frame.size()).arg(needed));
    return frame.mid(kFrameHeaderBytes, payloadLength);
}

quint32 crc32Of(const QByteArray& data) {
    return crc32Of(ubytes(data), static_cast<size_t>(data.size()));
}

quint32 crc32Of(const uchar* data, size_t size) {
    // The CRC-32 of nothing is 0 anyway; returning early keeps a possibly null pointer away from
    // zlib.
    if (size == 0) return 0;
    // The inner call yields zlib's starting value. crc32_z takes a size_t length, where crc32
    // takes a narrower one.
    return static_cast<quint32>(::crc32_z(::crc32(0L, Z_NULL, 0), data, size));
}

// The payload goes out as given and `flags` only labels it: a caller that sets the gzip or AES
// flag must have processed the bytes already.
QByteArray encodeFrameFull(int flags, int type, const QByteArray& payload) {
    // The length field has 32 bits; a larger size would be cut by the cast below.
    if (payload.size() > static_cast<qsizetype>(std::numeric_limits<quint32>::max()))
        throw ArgumentError(QStringLiteral("payload too large: %1").arg(payload.size()));
    ImFrameHeader header;
    header.flags = flags;
    header.type = type;
    header.payloadLength = static_cast<quint32>(payload.size());
    header.crc32 = crc32Of(payload);
    return header.toBytes() + payload;
}

QByteArray encodeFrame(int flags, int type) { return encodeFrameFull(flags, type); }

QByteArray heartbeatFrame() { return encodeFrame(0, kFrameHeartbeat); }

std::string buildHandshakeRequest() {
    nlohmann::ordered_json request;
    request["clientVersions"] = {2};
    // Each inner pair becomes a key with a one-element array, giving
    // "features":{"serialization":["json"],"compression":["gzip"],"encryption":["aes256"]}.
    request["features"] = {{"serialization", {"json"}}, {"compression", {"gzip"}}, {"encryption", {"aes256"}}};
    return request.dump();
}

QByteArray handshakeRequestFrame() {
    return encodeFrameFull(0, kFrameHandshake, QByteArray::fromStdString(buildHandshakeRequest()));
}

std::optional<HandshakeResponse> parseHandshakeResponse(const ImFrameHeader& header, const QByteArray& frame) {
    try {
        // No key is passed to the step below, as the reply itself is what brings the session key,
        // so an encrypted one could not be opened.
        if (header.flags & kFlagAes) return std::nullopt;
        const QByteArray text = processInbound(header.flags, header.payload(frame), std::nullopt);
        requireUtf8(text);
        // Nesting is checked on the raw text, before the parser builds a tree from it.
        if (!jsonDepthWithin(std::string_view(text.constData(), static_cast<size_t>(text.size())))) return std::nullopt;
        const auto json = nlohmann::ordered_json::parse(text.constBegin(), text.constEnd());
        if (!json.is_object()) return std::nullopt;
        HandshakeResponse reply;
        if (const auto it = json.find("version"); it != json.end() && !it->is_null()) {
            if (it->is_number_integer()) {
                // is_number_integer also covers unsigned values. One above LLONG_MAX is clamped to
                // it, where a plain cast would turn 18446744073709551615 into -1.
                reply.version = it->is_number_unsigned()
                                    ? static_cast<qint64>(std::min<quint64>(it->get<quint64>(), LLONG_MAX))
                                    : it->get<qint64>();
            } else if (it->is_number_float()) {
                const double v = it->get<double>();
                // Casting a double outside the range of qint64 is undefined, hence the bounds: 2.9
                // gives 2, 1e18 gives 0.
                reply.version = (v > -1e18 && v < 1e18) ? static_cast<qint64>(v) : 0;
            } else {
                return std::nullopt;
            }
        }
        // Read only so that a wrong type rejects the reply; the value is not kept.
        QString serialization;
        if (!readText(json, "serialization", serialization) || !readText(json, "compression", reply.compression) ||
            !readText(json, "encryption", reply.encryption) || !readText(json, "sessionId", reply.sessionId) ||
            !readText(json, "sessionKey", reply.sessionKey))
            return std::nullopt;
        return reply;
    } catch (const std::exception&) {
        // Text that is not JSON ends here, so the caller sees it the same way as a reply of the
        // wrong shape.
        return std::nullopt;
    }
}

QByteArray encodeDataFrame(const ImV2Session& session, const QByteArray& packetUtf8) {
    return ImFrameCodec(session).encodeData(
        std::string_view(packetUtf8.constData(), size_t(packetUtf8.size())));
}

// With session flags 0 the ImFrameCodec constructor asks for no key, so unencrypted frames decode
// without one.
std::optional<DecodedV2Frame> decodeV2Frame(const QByteArray& frame, const std::optional<QByteArray>& sessionKey,
                                            bool sessionReady) {
    // Decoding follows the frame's own flags; the session's flags play no part.
    return ImFrameCodec(ImV2Session{0, sessionKey}).decode(frame, sessionReady);
}

}  // namespace orvane::protocol
