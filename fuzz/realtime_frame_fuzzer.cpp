// libFuzzer target for the realtime frame decoder and the packet decoder.
//
// Input layout: one control byte, then the bytes of a frame. Control bit 0 says whether the
// connection is already in binary mode, bit 1 whether a session key is known, and bits 2-7
// seed the chunk sizes (1 to 32 bytes) used to feed the frame piecewise, the way partial and
// truncated frames would arrive.
#include "core/errors/app_errors.h"
#include "core/protocol/frame_codec.h"
#include "core/protocol/im_frame_codec.h"
#include "core/protocol/realtime_packet.h"

#include <cstddef>
#include <cstdint>

namespace {

namespace proto = orvane::protocol;

const QByteArray kKey(32, '\x2a');

// A connection's codec lives across every input, as its streams live across frames: what one
// input leaves behind in them must not spoil or endanger the next.
proto::ImFrameCodec& keptCodec() {
    static proto::ImFrameCodec codec(proto::ImV2Session{proto::kFlagGzip | proto::kFlagAes, kKey});
    return codec;
}

void decodeOne(const QByteArray& frame, const std::optional<QByteArray>& key, bool ready) {
    try {
        const auto decoded = proto::decodeV2Frame(frame, key, ready);
        if (decoded && decoded->jsonText) (void)proto::decodeRealtimePacket(*decoded->jsonText);
    } catch (const FormatError&) {
        // Malformed UTF-8 in a data frame: reported by the caller, never a crash.
    }
    if (!ready || !key) return;
    try {
        (void)keptCodec().decode(frame);
    } catch (const FormatError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const bool ready = control & 0x01;
    const std::optional<QByteArray> key = (control & 0x02) ? std::optional<QByteArray>(kKey) : std::nullopt;
    const QByteArray frame(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    decodeOne(frame, key, ready);
    (void)proto::decodeRealtimePacket(std::string_view(frame.constData(), static_cast<size_t>(frame.size())));

    // The same bytes in chunks of 1 to 32: each chunk alone and each growing prefix.
    uint32_t seed = control >> 2;
    QByteArray prefix;
    for (qsizetype offset = 0; offset < frame.size();) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype chunk = std::min<qsizetype>(1 + (seed >> 16) % 32, frame.size() - offset);
        const QByteArray piece = frame.mid(offset, chunk);
        offset += chunk;
        prefix += piece;
        decodeOne(piece, key, ready);
        decodeOne(prefix, key, ready);
    }
    return 0;
}
