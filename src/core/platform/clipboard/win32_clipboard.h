#pragma once

#include <optional>
#include <string>

// The Windows clipboard for images, on standard types so it builds without Qt. The bytes
// are already converted (see clipboard_bitmap): a device-independent bitmap and a PNG.
namespace win32_clipboard {

enum class Format { Png, Dib };

struct Content {
    Format format;
    std::string bytes;
};

// Empties the clipboard and places `dib` as CF_DIB and, when the "PNG" format can be
// registered, `png` under it. Whether the bitmap was placed.
bool write(const std::string& dib, const std::string& png);

// The PNG when one is there, else the bitmap (CF_DIB, then CF_DIBV5); none when the
// clipboard holds no image or cannot be opened.
std::optional<Content> read();

}  // namespace win32_clipboard
