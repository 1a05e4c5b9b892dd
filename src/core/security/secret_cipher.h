#pragma once

// Platform layer of the protected store, kept free of Qt so the Windows half builds with
// nothing but the Win32 headers. Bytes travel in std::string.

#include <string>

namespace secret_cipher {

struct Context {
    // Linux: file holding the per-user key. Unused on Windows.
    std::string keyFilePath;
    // Bound into the protected blob so a value moved to another name no longer opens.
    std::string associatedData;
};

// Protects `plain`; false when the platform could not.
bool protect(const Context& context, const std::string& plain, std::string& blob);
// Opens a blob made by protect(); false for anything else (tampered, foreign, no key).
bool unprotect(const Context& context, const std::string& blob, std::string& plain);

// Message of the failure to protect a value.
extern const char* const kProtectFailedMessage;

}  // namespace secret_cipher
