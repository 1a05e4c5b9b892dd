/*
 * Prepares a process for Windows toasts. setUp gives the process its user model id and probes
 * whether the toast manager can be activated. ensureShortcut reads the id a Start-menu link
 * carries and rewrites the link when it differs, using the paths that the two path helpers build.
 * Failures come back as false or an empty string, and ensureShortcut refuses empty input, so a
 * failed path helper ends there.
 */
#include "core/notifications/windows_toast_setup.h"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <unknwn.h>

#include <vector>

namespace windows_toast_setup {
namespace {

constexpr wchar_t kToastManagerClass[] = L"Windows.UI.Notifications.ToastNotificationManager";
// IActivationFactory
constexpr GUID kActivationFactoryId = {0x00000035, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

using SetAppIdFn = HRESULT(WINAPI*)(PCWSTR);
using CreateStringFn = HRESULT(WINAPI*)(PCWSTR, UINT32, void**);
using DeleteStringFn = HRESULT(WINAPI*)(void*);
using GetFactoryFn = HRESULT(WINAPI*)(void*, REFIID, void**);

// The runtime's functions are looked up by name so the program still starts on systems
// without them; the libraries come from the system directory only.
template <typename Fn>
Fn lookup(HMODULE module, const char* name) {
    // A missing library and a missing function both give null, so setUp can test just the function
    // pointers.
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// System.AppUserModel.ID
constexpr PROPERTYKEY kAppUserModelIdKey = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

// Owns one COM reference and releases it at the end of the scope. It must not be copied, since
// both copies would release the same reference.
template <typename T>
struct Released {
    T* object = nullptr;
    ~Released() {
        if (object) object->Release();
    }
    // For an empty holder: filling it again would overwrite the pointer and lose the first
    // reference.
    void** put() { return reinterpret_cast<void**>(&object); }
};

// COM on this thread for the scope; balanced only when it was this call that entered it.
struct ComScope {
    // S_FALSE, for a thread already in this mode, counts as success and needs its own
    // CoUninitialize. If the thread has the other threading model the call fails, but COM remains
    // usable there, so callers go on without checking the result.
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ~ComScope() {
        if (SUCCEEDED(result)) CoUninitialize();
    }
};

}  // namespace

std::wstring shortcutAppUserModelId(const std::wstring& path) {
    // Declared first so that it is destroyed last: the interfaces below must be released before
    // COM is left.
    const ComScope com;
    Released<IShellLinkW> link;
    Released<IPersistFile> file;
    Released<IPropertyStore> store;
    // The chain stops at its first failure, so no step uses an interface that was not obtained. A
    // shortcut that does not exist fails at Load and yields an empty id.
    if (FAILED(
            CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put())) ||
        FAILED(link.object->QueryInterface(IID_IPersistFile, file.put())) ||
        FAILED(file.object->Load(path.c_str(), STGM_READ)) ||
        FAILED(link.object->QueryInterface(IID_IPropertyStore, store.put()))) {
        return {};
    }
    PROPVARIANT value;
    PropVariantInit(&value);
    std::wstring id;
    // A link without this property can still answer successfully with an empty value, so the type
    // is checked before the string is read. The text is copied before PropVariantClear frees it.
    if (SUCCEEDED(store.object->GetValue(kAppUserModelIdKey, &value)) && value.vt == VT_LPWSTR &&
        value.pwszVal) {
        id = value.pwszVal;
    }
    PropVariantClear(&value);
    return id;
}

bool ensureShortcut(const std::wstring& path, const std::wstring& target,
                    const std::wstring& appUserModelId) {
    if (path.empty() || target.empty() || appUserModelId.empty()) return false;
    // A link with exactly this id is kept as it is, even if it points at another program. An
    // unreadable or missing link gives an empty id, which cannot match because empty ids were
    // refused above.
    if (shortcutAppUserModelId(path) == appUserModelId) return true;
    const ComScope com;
    Released<IShellLinkW> link;
    Released<IPropertyStore> store;
    Released<IPersistFile> file;
    if (FAILED(
            CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put())) ||
        FAILED(link.object->SetPath(target.c_str())) || FAILED(link.object->SetArguments(L"")) ||
        FAILED(link.object->QueryInterface(IID_IPropertyStore, store.put()))) {
        return false;
    }
    // Counts the terminator: a four-character id needs (4 + 1) * 2 = 10 bytes.
    const size_t bytes = (appUserModelId.size() + 1) * sizeof(wchar_t);
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_LPWSTR;
    // Allocated with the COM allocator because PropVariantClear releases a VT_LPWSTR with the
    // matching free function.
    value.pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!value.pwszVal) return false;
    memcpy(value.pwszVal, appUserModelId.c_str(), bytes);
    // The id is committed to the link object in memory; the file is written by Save below. The
    // value is cleared whether or not this worked.
    const bool stored =
        SUCCEEDED(store.object->SetValue(kAppUserModelIdKey, value)) && SUCCEEDED(store.object->Commit());
    PropVariantClear(&value);
    // When storing the id failed, Save is skipped, so no shortcut without the id is written.
    return stored && SUCCEEDED(link.object->QueryInterface(IID_IPersistFile, file.put())) &&
           SUCCEEDED(file.object->Save(path.c_str(), TRUE));
}

std::wstring startMenuShortcutPath(const std::wstring& appName) {
    PWSTR folder = nullptr;
    std::wstring path;
    if (!appName.empty() && SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Programs, 0, nullptr, &folder)) &&
        folder) {
        path = std::wstring(folder) + L"\\" + appName + L".lnk";
    }
    // Runs on every path, including an empty name or a failed lookup: folder starts as null, which
    // CoTaskMemFree accepts.
    CoTaskMemFree(folder);
    return path;
}

std::wstring currentProgramPath() {
    // Grown until the whole path fits: a cut path would point the shortcut elsewhere.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        // A path that does not fit is cut and the buffer size is returned, so only a smaller
        // length proves it complete. For 300 characters the first call returns 260, the buffer
        // grows to 520, and the second call returns 300.
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

bool setUp(const std::wstring& appUserModelId) {
    if (appUserModelId.empty()) return false;
    HMODULE shell32 = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const auto setAppId = lookup<SetAppIdFn>(shell32, "SetCurrentProcessExplicitAppUserModelID");
    const auto createString = lookup<CreateStringFn>(combase, "WindowsCreateString");
    const auto deleteString = lookup<DeleteStringFn>(combase, "WindowsDeleteString");
    const auto getFactory = lookup<GetFactoryFn>(combase, "RoGetActivationFactory");
    bool ready = false;
    // The functions are checked before the id is set, so a system lacking one keeps its process
    // identity. Once set, the id stays even if the probe below fails.
    if (setAppId && createString && deleteString && getFactory && SUCCEEDED(setAppId(appUserModelId.c_str()))) {
        void* className = nullptr;
        // The length excludes the terminator, as WindowsCreateString expects.
        if (SUCCEEDED(createString(kToastManagerClass, UINT32(wcslen(kToastManagerClass)), &className))) {
            IUnknown* factory = nullptr;
            if (SUCCEEDED(getFactory(className, kActivationFactoryId, reinterpret_cast<void**>(&factory))) &&
                factory) {
                // The factory was wanted just as proof that activation works. It is released here,
                // and the class name freed below, while combase is still held.
                factory->Release();
                ready = true;
            }
            deleteString(className);
        }
    }
    if (combase) FreeLibrary(combase);
    if (shell32) FreeLibrary(shell32);
    return ready;
}

}  // namespace windows_toast_setup
