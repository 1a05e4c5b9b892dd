/*
 * Exercises the image clipboard against the real system clipboard, which the tests overwrite. Each
 * test first puts known content there, through write or through placeOnly, and then looks at what
 * read returns or which formats remain.
 */
#include "core/platform/clipboard/win32_clipboard.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Puts `bytes` on the clipboard under `format` alone, the way another program would.
void placeOnly(UINT format, const std::string& bytes) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
    GlobalUnlock(memory);
    // Once this succeeds the system owns the memory, so it is not freed here.
    EXPECT_NE(SetClipboardData(format, memory), nullptr);
    CloseClipboard();
}

// The explicit length 4 keeps the three zero bytes, at which a plain C string would end.
const std::string kDib = std::string("\x28\0\0\0", 4) + std::string(60, '\x11');
const std::string kPng = "\x89PNG\r\n\x1a\n-fake-png-body";

TEST(Win32Clipboard, WritesBothFormatsAndReadsThePngFirst) {
    ASSERT_TRUE(win32_clipboard::write(kDib, kPng));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_TRUE(IsClipboardFormatAvailable(RegisterClipboardFormatW(L"PNG")));
    const auto content = win32_clipboard::read();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->format, win32_clipboard::Format::Png);
    EXPECT_EQ(content->bytes, kPng);
}

TEST(Win32Clipboard, OpensTheClipboardWithAnOwnerWindowOfItsOwn) {
    ASSERT_TRUE(win32_clipboard::write(kDib, kPng));
    wchar_t className[64] = {};
    HWND owner = GetClipboardOwner();
    ASSERT_NE(owner, nullptr);
    GetClassNameW(owner, className, 64);
    EXPECT_STREQ(className, L"OrvaneImClipboardOwner");
}

TEST(Win32Clipboard, ReadsABitmapOtherProgramsPlaced) {
    for (const UINT format : {UINT(CF_DIB), UINT(CF_DIBV5)}) {
        placeOnly(format, kDib);
        const auto content = win32_clipboard::read();
        ASSERT_TRUE(content) << format;
        EXPECT_EQ(content->format, win32_clipboard::Format::Dib);
        // Only the start is compared, since a global memory block may be larger than the size
        // asked for.
        EXPECT_EQ(content->bytes.substr(0, kDib.size()), kDib);
    }
}

TEST(Win32Clipboard, NoImageReadsAsNoneAndAnEmptyBitmapIsNotWritten) {
    placeOnly(CF_TEXT, std::string("text\0", 5));
    EXPECT_FALSE(win32_clipboard::read());
    EXPECT_FALSE(win32_clipboard::write("", kPng));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));  // the failed write left the clipboard alone
}

}  // namespace
