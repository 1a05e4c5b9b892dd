// Windows data protection (DPAPI) for the current user. The functions are looked up by name
// at each use, from the system directory only, so no DLL beside the program can stand in.

#include "core/security/secret_cipher.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace secret_cipher {

const char* const kProtectFailedMessage = "Windows could not protect local credentials";

namespace {

constexpr DWORD kCryptProtectUiForbidden = 0x1;

// The record the data-protection calls take and fill.
struct DataBlob {
    DWORD cbData;
    BYTE* pbData;
};

using CryptTransformFn = BOOL(WINAPI*)(DataBlob* in, LPCWSTR description, DataBlob* entropy, PVOID reserved,
                                       PVOID prompt, DWORD flags, DataBlob* out);
using LocalFreeFn = HLOCAL(WINAPI*)(HLOCAL);

// Loads a system library for the duration of one call.
class SystemLibrary {
public:
    explicit SystemLibrary(const wchar_t* name) : module_(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {}
    ~SystemLibrary() {
        if (module_) FreeLibrary(module_);
    }
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;
    template <typename Fn>
    Fn function(const char* name) const {
        return module_ ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name))) : nullptr;
    }

private:
    HMODULE module_;
};

// One routine for both directions: copies the input into a zeroed buffer, runs the call and
// releases everything it allocated on every path.
bool transform(bool protecting, const std::string& input, std::string& output) {
    SystemLibrary crypt32(L"crypt32.dll");
    SystemLibrary kernel32(L"kernel32.dll");
    const auto call = crypt32.function<CryptTransformFn>(protecting ? "CryptProtectData" : "CryptUnprotectData");
    const auto localFree = kernel32.function<LocalFreeFn>("LocalFree");
    if (!call || !localFree) return false;

    auto* in = static_cast<DataBlob*>(std::calloc(1, sizeof(DataBlob)));
    auto* out = static_cast<DataBlob*>(std::calloc(1, sizeof(DataBlob)));
    auto* buffer = static_cast<BYTE*>(std::calloc(input.empty() ? 1 : input.size(), 1));
    bool ok = false;
    if (in && out && buffer) {
        if (!input.empty()) std::memcpy(buffer, input.data(), input.size());
        in->cbData = DWORD(input.size());
        in->pbData = buffer;
        const BOOL result = call(in, nullptr, nullptr, nullptr, nullptr, kCryptProtectUiForbidden, out);
        if (result != 0 && out->pbData != nullptr) {
            output.assign(reinterpret_cast<const char*>(out->pbData), out->cbData);
            ok = true;
        }
    }
    if (out && out->pbData) localFree(out->pbData);
    if (buffer) {
        SecureZeroMemory(buffer, input.empty() ? 1 : input.size());
        std::free(buffer);
    }
    std::free(in);
    std::free(out);
    return ok;
}

}  // namespace

bool protect(const Context&, const std::string& plain, std::string& blob) { return transform(true, plain, blob); }

bool unprotect(const Context&, const std::string& blob, std::string& plain) { return transform(false, blob, plain); }

}  // namespace secret_cipher
