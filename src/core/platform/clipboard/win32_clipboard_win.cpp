#include "core/platform/clipboard/win32_clipboard.h"

#include <windows.h>

#include <cstring>

namespace win32_clipboard {
namespace {

constexpr wchar_t kOwnerClassName[] = L"OrvaneImClipboardOwner";

UINT pngFormat() {
    static const UINT format = RegisterClipboardFormatW(L"PNG");
    return format;
}

// A message-only window that owns what this thread places on the clipboard; it lives as
// long as the thread. Windows lets SetClipboardData fail after EmptyClipboard when the
// clipboard was opened without an owner; wine accepts it, so the tests cannot show that
// failure.
class OwnerWindow {
public:
    OwnerWindow() {
        static const bool registered = [] {
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = DefWindowProcW;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = kOwnerClassName;
            return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
        }();
        if (registered) {
            window_ = CreateWindowExW(0, kOwnerClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        }
    }
    ~OwnerWindow() {
        if (window_) DestroyWindow(window_);
    }
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;
    HWND handle() const { return window_; }

private:
    HWND window_ = nullptr;
};

// Holds the clipboard open for one call and closes it on every path.
class OpenedClipboard {
public:
    explicit OpenedClipboard(HWND owner) : open_(OpenClipboard(owner) != 0) {}
    ~OpenedClipboard() {
        if (open_) CloseClipboard();
    }
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;
    bool isOpen() const { return open_; }

private:
    bool open_;
};

// Copies `bytes` into movable global memory and hands it to the clipboard. Memory the
// clipboard took is the clipboard's; memory it refused is freed here.
bool setBytes(UINT format, const std::string& bytes) {
    if (bytes.empty()) return false;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!memory) return false;
    void* target = GlobalLock(memory);
    if (!target) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(target, bytes.data(), bytes.size());
    GlobalUnlock(memory);
    if (SetClipboardData(format, memory)) return true;
    GlobalFree(memory);
    return false;
}

// The bytes held under `format`; the memory stays the clipboard's.
std::optional<std::string> readBytes(UINT format) {
    HANDLE handle = GetClipboardData(format);
    if (!handle) return std::nullopt;
    const SIZE_T size = GlobalSize(handle);
    if (size == 0) return std::nullopt;
    const void* source = GlobalLock(handle);
    if (!source) return std::nullopt;
    std::string bytes(static_cast<const char*>(source), size);
    GlobalUnlock(handle);
    return bytes;
}

}  // namespace

bool write(const std::string& dib, const std::string& png) {
    if (dib.empty()) return false;
    const UINT png_format = pngFormat();
    thread_local const OwnerWindow owner;
    if (!owner.handle()) return false;
    OpenedClipboard clipboard(owner.handle());
    if (!clipboard.isOpen()) return false;
    if (!EmptyClipboard()) return false;
    const bool placed = setBytes(CF_DIB, dib);
    if (png_format != 0 && !png.empty()) setBytes(png_format, png);  // a bonus for programs that read PNG
    return placed;
}

std::optional<Content> read() {
    const UINT png_format = pngFormat();
    OpenedClipboard clipboard(nullptr);
    if (!clipboard.isOpen()) return std::nullopt;
    if (png_format != 0 && IsClipboardFormatAvailable(png_format)) {
        auto png = readBytes(png_format);
        if (png) return Content{Format::Png, std::move(*png)};
    }
    for (const UINT format : {UINT(CF_DIB), UINT(CF_DIBV5)}) {
        if (!IsClipboardFormatAvailable(format)) continue;
        auto dib = readBytes(format);
        if (dib) return Content{Format::Dib, std::move(*dib)};
    }
    return std::nullopt;
}

}  // namespace win32_clipboard
