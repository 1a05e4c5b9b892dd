/*
 * Parses realtime text into a JSON object, unwrapping one level of string encoding on the way.
 * Both parses pass the same depth check, and failures come back as none instead of exceptions.
 */
#include "core/protocol/realtime_packet.h"

#include "core/protocol/realtime_log.h"

namespace orvane::protocol {
namespace {
// Counts the first parse, so the loop below runs at most once.
constexpr int kMaxDecodeRounds = 2;
}  // namespace

namespace {
RealtimePacket parseBounded(std::string_view text) {
    if (!jsonDepthWithin(text)) {
        qCWarning(lcRealtime).noquote() << "realtime packet dropped, nesting deeper than" << kMaxJsonDepth;
        // The same value a syntax error yields, so callers need one test.
        return RealtimePacket(RealtimePacket::value_t::discarded);
    }
    return RealtimePacket::parse(text, nullptr, false);
}
}  // namespace

std::optional<RealtimePacket> decodeRealtimePacket(std::string_view utf8) {
    RealtimePacket value = parseBounded(utf8);
    if (value.is_discarded()) return std::nullopt;
    for (int round = 1; round < kMaxDecodeRounds && value.is_string(); ++round) {
        // Copied out because assigning to `value` destroys the string being parsed.
        const std::string inner = value.get<std::string>();
        value = parseBounded(inner);
        if (value.is_discarded()) return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    return value;
}

std::optional<RealtimePacket> decodeRealtimePacket(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return decodeRealtimePacket(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

}  // namespace orvane::protocol
