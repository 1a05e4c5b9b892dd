#include "core/platform/clipboard/image_clipboard.h"

#include "core/platform/clipboard/clipboard_bitmap.h"

#include <QImage>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr UINT kFormatDib = 8;     // CF_DIB
constexpr UINT kFormatDibV5 = 17;  // CF_DIBV5
constexpr UINT kGlobalMoveable = 2;  // GMEM_MOVEABLE

// The clipboard and global-memory calls, looked up by name in user32 and kernel32.
class Win32Clipboard {
public:
    static const Win32Clipboard& api() {
        static const Win32Clipboard instance;
        return instance;
    }

    bool isComplete() const {
        return openClipboard && closeClipboard && emptyClipboard && isClipboardFormatAvailable && getClipboardData &&
               setClipboardData && registerClipboardFormatW && globalAlloc && globalLock && globalUnlock &&
               globalFree && globalSize;
    }

    // The registered "PNG" format, looked up once for the process.
    UINT pngFormat() const {
        static const UINT format = registerClipboardFormatW ? registerClipboardFormatW(L"PNG") : 0;
        return format;
    }

    // Copies `bytes` into movable global memory and hands it to the clipboard. Memory the
    // clipboard took is the clipboard's; memory it refused is freed here.
    bool setBytes(UINT format, const QByteArray& bytes) const {
        if (bytes.isEmpty()) return false;
        HGLOBAL memory = globalAlloc(kGlobalMoveable, static_cast<SIZE_T>(bytes.size()));
        if (!memory) return false;
        void* target = globalLock(memory);
        if (!target) {
            globalFree(memory);
            return false;
        }
        std::memcpy(target, bytes.constData(), static_cast<size_t>(bytes.size()));
        globalUnlock(memory);
        if (setClipboardData(format, memory)) return true;
        globalFree(memory);
        return false;
    }

    // The bytes held under `format`; the memory stays the clipboard's.
    std::optional<QByteArray> readBytes(UINT format) const {
        HANDLE handle = getClipboardData(format);
        if (!handle) return std::nullopt;
        const SIZE_T size = globalSize(handle);
        if (size == 0 || size > static_cast<SIZE_T>(std::numeric_limits<qsizetype>::max())) return std::nullopt;
        const void* source = globalLock(handle);
        if (!source) return std::nullopt;
        QByteArray bytes(static_cast<const char*>(source), static_cast<qsizetype>(size));
        globalUnlock(handle);
        return bytes;
    }

    using OpenClipboardFn = BOOL(WINAPI*)(HWND);
    using CloseClipboardFn = BOOL(WINAPI*)();
    using EmptyClipboardFn = BOOL(WINAPI*)();
    using IsClipboardFormatAvailableFn = BOOL(WINAPI*)(UINT);
    using GetClipboardDataFn = HANDLE(WINAPI*)(UINT);
    using SetClipboardDataFn = HANDLE(WINAPI*)(UINT, HANDLE);
    using RegisterClipboardFormatWFn = UINT(WINAPI*)(LPCWSTR);
    using GlobalAllocFn = HGLOBAL(WINAPI*)(UINT, SIZE_T);
    using GlobalLockFn = LPVOID(WINAPI*)(HGLOBAL);
    using GlobalUnlockFn = BOOL(WINAPI*)(HGLOBAL);
    using GlobalFreeFn = HGLOBAL(WINAPI*)(HGLOBAL);
    using GlobalSizeFn = SIZE_T(WINAPI*)(HGLOBAL);

    OpenClipboardFn openClipboard = nullptr;
    CloseClipboardFn closeClipboard = nullptr;
    EmptyClipboardFn emptyClipboard = nullptr;
    IsClipboardFormatAvailableFn isClipboardFormatAvailable = nullptr;
    GetClipboardDataFn getClipboardData = nullptr;
    SetClipboardDataFn setClipboardData = nullptr;
    RegisterClipboardFormatWFn registerClipboardFormatW = nullptr;
    GlobalAllocFn globalAlloc = nullptr;
    GlobalLockFn globalLock = nullptr;
    GlobalUnlockFn globalUnlock = nullptr;
    GlobalFreeFn globalFree = nullptr;
    GlobalSizeFn globalSize = nullptr;

private:
    Win32Clipboard() {
        HMODULE user32 = library(L"user32.dll");
        HMODULE kernel32 = library(L"kernel32.dll");
        openClipboard = lookup<OpenClipboardFn>(user32, "OpenClipboard");
        closeClipboard = lookup<CloseClipboardFn>(user32, "CloseClipboard");
        emptyClipboard = lookup<EmptyClipboardFn>(user32, "EmptyClipboard");
        isClipboardFormatAvailable = lookup<IsClipboardFormatAvailableFn>(user32, "IsClipboardFormatAvailable");
        getClipboardData = lookup<GetClipboardDataFn>(user32, "GetClipboardData");
        setClipboardData = lookup<SetClipboardDataFn>(user32, "SetClipboardData");
        registerClipboardFormatW = lookup<RegisterClipboardFormatWFn>(user32, "RegisterClipboardFormatW");
        globalAlloc = lookup<GlobalAllocFn>(kernel32, "GlobalAlloc");
        globalLock = lookup<GlobalLockFn>(kernel32, "GlobalLock");
        globalUnlock = lookup<GlobalUnlockFn>(kernel32, "GlobalUnlock");
        globalFree = lookup<GlobalFreeFn>(kernel32, "GlobalFree");
        globalSize = lookup<GlobalSizeFn>(kernel32, "GlobalSize");
    }

    static HMODULE library(const wchar_t* name) {
        HMODULE module = GetModuleHandleW(name);
        return module ? module : LoadLibraryW(name);
    }

    template <typename Fn>
    static Fn lookup(HMODULE module, const char* name) {
        if (!module) return nullptr;
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

// Holds the clipboard open for one call and closes it on every path.
class OpenedClipboard {
public:
    explicit OpenedClipboard(const Win32Clipboard& api) : api_(api), open_(api.openClipboard(nullptr) != 0) {}
    ~OpenedClipboard() {
        if (open_) api_.closeClipboard();
    }
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;
    bool isOpen() const { return open_; }

private:
    const Win32Clipboard& api_;
    bool open_;
};

}  // namespace

bool ImageClipboard::writeImage(const QByteArray& encoded) {
    try {
        const QImage image = QImage::fromData(encoded);
        if (image.isNull()) return false;
        const auto dib = clipboard_bitmap::imageToDib(image);
        const auto png = clipboard_bitmap::encodePng(image);
        if (!dib || !png) return false;

        const Win32Clipboard& api = Win32Clipboard::api();
        if (!api.isComplete()) return false;
        const UINT pngFormat = api.pngFormat();
        OpenedClipboard clipboard(api);
        if (!clipboard.isOpen()) return false;
        api.emptyClipboard();
        const bool placed = api.setBytes(kFormatDib, *dib);
        if (pngFormat != 0) api.setBytes(pngFormat, *png);  // a bonus for programs that read PNG
        return placed;
    } catch (...) {
        return false;
    }
}

std::optional<QByteArray> ImageClipboard::readImageAsPng() {
    try {
        const Win32Clipboard& api = Win32Clipboard::api();
        if (!api.isComplete()) return std::nullopt;
        const UINT pngFormat = api.pngFormat();
        OpenedClipboard clipboard(api);
        if (!clipboard.isOpen()) return std::nullopt;

        if (pngFormat != 0 && api.isClipboardFormatAvailable(pngFormat)) {
            const auto png = api.readBytes(pngFormat);
            if (png && !png->isEmpty()) return png;
        }
        UINT format = 0;
        if (api.isClipboardFormatAvailable(kFormatDib)) {
            format = kFormatDib;
        } else if (api.isClipboardFormatAvailable(kFormatDibV5)) {
            format = kFormatDibV5;
        } else {
            return std::nullopt;
        }
        const auto dib = api.readBytes(format);
        if (!dib || dib->isEmpty()) return std::nullopt;
        return clipboard_bitmap::dibToPng(*dib);
    } catch (...) {
        return std::nullopt;
    }
}
