#pragma once

#include "core/protocol/frame_codec.h"
#include "core/protocol/payload_streams.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::protocol {

// The frame codec of one binary-mode connection. It keeps the connection's gzip streams and
// cipher contexts (built on first use) for as long as the connection lasts, and handles each
// payload in place: an outbound packet is compressed straight into the frame it leaves in
// and sealed there; an inbound payload is checked, opened and inflated from the received
// frame into the packet's text without intermediate copies. One thread at a time.
class ImFrameCodec {
public:
    // Throws ArgumentError when the session asks for encryption without a usable key, so no
    // frame is ever flagged encrypted while carrying plain text.
    explicit ImFrameCodec(ImV2Session session);
    ~ImFrameCodec();
    ImFrameCodec(ImFrameCodec&&) noexcept;
    ImFrameCodec& operator=(ImFrameCodec&&) noexcept;

    const ImV2Session& session() const { return session_; }

    // A type-1 frame for a packet's UTF-8 JSON. Throws ArgumentError when compression or
    // encryption fails.
    QByteArray encodeData(std::string_view packetUtf8);

    // Decodes one inbound frame as decodeV2Frame does with this session's key; none when it is
    // rejected. Malformed UTF-8 in a packet-carrying frame throws FormatError.
    std::optional<DecodedV2Frame> decode(const QByteArray& frame, bool sessionReady = true);

private:
    GzipDeflater& deflater();
    GzipInflater& inflater();
    GcmCipher& cipher();
    // The processed payload of a validated non-handshake frame, into `out`.
    void processInbound(const ImFrameHeader& header, const uchar* payload, size_t size, std::string& out);

    ImV2Session session_;
    std::unique_ptr<GzipDeflater> deflater_;
    std::unique_ptr<GzipInflater> inflater_;
    std::unique_ptr<GcmCipher> cipher_;
    std::string opened_;  // decrypted bytes awaiting inflation, kept between frames
};

}  // namespace orvane::protocol
