#pragma once

// The part of the standard method codec the Win32 host needs, on standard types: it names
// the method of a call it receives (never reading the arguments), answers success without
// a value, and builds calls with one text argument. Byte for byte the same as the
// application's codec (core/channel/standard_codec).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace method_codec {

inline constexpr unsigned char kNullTag = 0;
inline constexpr unsigned char kStringTag = 7;

inline void appendSize(std::string& out, uint32_t size) {
    if (size < 254) {
        out.push_back(char(size));
    } else if (size <= 0xffff) {
        out.push_back(char(254));
        out.push_back(char(size & 0xff));
        out.push_back(char(size >> 8));
    } else {
        out.push_back(char(255));
        for (int i = 0; i < 4; ++i) out.push_back(char((size >> (8 * i)) & 0xff));
    }
}

inline void appendString(std::string& out, std::string_view text) {
    out.push_back(char(kStringTag));
    appendSize(out, uint32_t(text.size()));
    out.append(text);
}

// A call of `method` whose argument is `text`, or null when there is none.
inline std::string encodeCall(std::string_view method, std::optional<std::string_view> text) {
    std::string out;
    appendString(out, method);
    if (text) {
        appendString(out, *text);
    } else {
        out.push_back(char(kNullTag));
    }
    return out;
}

// The method name of an encoded call; none when the call does not start with a text.
inline std::optional<std::string> methodName(std::string_view call) {
    if (call.empty() || static_cast<unsigned char>(call[0]) != kStringTag) return std::nullopt;
    size_t pos = 1;
    auto byteAt = [&](size_t at) { return static_cast<unsigned char>(call[at]); };
    if (pos >= call.size()) return std::nullopt;
    uint32_t size = byteAt(pos++);
    if (size == 254 || size == 255) {
        const size_t width = size == 254 ? 2 : 4;
        if (call.size() - pos < width) return std::nullopt;
        size = 0;
        for (size_t i = 0; i < width; ++i) size |= uint32_t(byteAt(pos + i)) << (8 * i);
        pos += width;
    }
    if (call.size() - pos < size) return std::nullopt;
    return std::string(call.substr(pos, size));
}

// The reply "success, no value".
inline std::string successWithoutValue() { return std::string("\0\0", 2); }

}  // namespace method_codec
