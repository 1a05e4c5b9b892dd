#include "core/protocol/realtime_packet.h"

namespace orvane::protocol {
namespace {
constexpr int kMaxDecodeRounds = 2;
}  // namespace

std::optional<RealtimePacket> decodeRealtimePacket(std::string_view utf8) {
    RealtimePacket value = RealtimePacket::parse(utf8, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    for (int round = 1; round < kMaxDecodeRounds && value.is_string(); ++round) {
        value = RealtimePacket::parse(value.get_ref<const std::string&>(), nullptr, false);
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
