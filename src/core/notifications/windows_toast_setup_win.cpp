#include "core/notifications/windows_toast_setup.h"

#include <windows.h>

#include <unknwn.h>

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
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

bool setUp(const std::wstring& appUserModelId) {
    if (appUserModelId.empty()) return false;
    HMODULE shell32 = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const auto setAppId = lookup<SetAppIdFn>(shell32, "SetCurrentProcessExplicitAppUserModelID");
    const auto createString = lookup<CreateStringFn>(combase, "WindowsCreateString");
    const auto deleteString = lookup<DeleteStringFn>(combase, "WindowsDeleteString");
    const auto getFactory = lookup<GetFactoryFn>(combase, "RoGetActivationFactory");
    bool ready = false;
    if (setAppId && createString && deleteString && getFactory && SUCCEEDED(setAppId(appUserModelId.c_str()))) {
        void* className = nullptr;
        if (SUCCEEDED(createString(kToastManagerClass, UINT32(wcslen(kToastManagerClass)), &className))) {
            IUnknown* factory = nullptr;
            if (SUCCEEDED(getFactory(className, kActivationFactoryId, reinterpret_cast<void**>(&factory))) &&
                factory) {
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
