#pragma once

#include "core/protocol/payload_pipeline.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>

namespace orvane::protocol {

constexpr int kFrameHeaderBytes = 16;
constexpr int kFrameVersion = 2;

enum FrameType : int {
    kFrameHandshake = 0,
    kFrameData = 1,
    kFrameHeartbeat = 4,
};

// The 16-byte header of a binary frame; multi-byte fields are big-endian on the wire.
struct ImFrameHeader {
    int version = kFrameVersion;
    int flags = 0;
    int reserved = 0;
    int type = 0;
    quint32 payloadLength = 0;
    quint32 crc32 = 0;
    int reserved2 = 0;

    QByteArray toBytes() const;
    // Writes the 16 header bytes to `out`.
    void writeTo(uchar* out) const;
    // Throws ArgumentError for a frame under 16 bytes or with the wrong magic.
    static ImFrameHeader parse(const QByteArray& frame);
    // The frame holds the whole payload and its CRC-32 matches (0 skips the check).
    bool validate(const QByteArray& frame) const;
    // Throws ArgumentError when the frame is shorter than header plus payload.
    QByteArray payload(const QByteArray& frame) const;
};

// The binary mode negotiated for one connection.
struct ImV2Session {
    int flags = 0;
    std::optional<QByteArray> key;
};

struct HandshakeResponse {
    qint64 version = 0;
    QString compression;
    QString encryption;
    QString sessionId;
    QString sessionKey;
};

struct DecodedV2Frame {
    std::optional<HandshakeResponse> handshake;
    // Validated UTF-8 JSON text of a packet-carrying frame.
    std::optional<std::string> jsonText;
    int frameType = 0;
};

quint32 crc32Of(const QByteArray& data);
quint32 crc32Of(const uchar* data, size_t size);
QByteArray encodeFrameFull(int flags, int type, const QByteArray& payload = {});
QByteArray encodeFrame(int flags, int type);
// The 16-byte client heartbeat (type 4, flags 0, empty payload).
QByteArray heartbeatFrame();

// Compact JSON offer of binary framing.
std::string buildHandshakeRequest();
QByteArray handshakeRequestFrame();
// The reply of a type-0 frame, or none when it cannot be read.
std::optional<HandshakeResponse> parseHandshakeResponse(const ImFrameHeader& header, const QByteArray& frame);

// A type-1 frame for a packet's UTF-8 JSON. Refuses a session whose flags ask for encryption
// without a usable key, so no frame is ever flagged encrypted while carrying plain text.
// One-off: a connection encodes through its own ImFrameCodec, which keeps its streams.
QByteArray encodeDataFrame(const ImV2Session& session, const QByteArray& packetUtf8);

// Decodes one inbound frame; none when it is rejected. Malformed UTF-8 in a packet-carrying
// frame throws FormatError (the frame is lost; the caller reports it). One-off, like
// encodeDataFrame.
std::optional<DecodedV2Frame> decodeV2Frame(const QByteArray& frame, const std::optional<QByteArray>& sessionKey,
                                            bool sessionReady);

}  // namespace orvane::protocol
