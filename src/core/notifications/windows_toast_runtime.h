#pragma once

// The Windows runtime as the toasts use it: its functions, looked up by name so the program
// still starts on systems without them, and the toast's event handlers.

#include "core/notifications/windows_toast_interfaces.h"
#include "core/notifications/windows_toasts.h"

#include <roapi.h>

namespace windows_toasts {

struct Runtime {
    HRESULT(WINAPI* initialize)(RO_INIT_TYPE) = nullptr;
    void(WINAPI* uninitialize)() = nullptr;
    HRESULT(WINAPI* createString)(PCWSTR, UINT32, HSTRING*) = nullptr;
    HRESULT(WINAPI* deleteString)(HSTRING) = nullptr;
    PCWSTR(WINAPI* stringBuffer)(HSTRING, UINT32*) = nullptr;
    HRESULT(WINAPI* getFactory)(HSTRING, REFIID, void**) = nullptr;
    HRESULT(WINAPI* activateInstance)(HSTRING, IInspectable**) = nullptr;

    bool complete() const {
        return initialize && uninitialize && createString && deleteString && stringBuffer && getFactory &&
               activateInstance;
    }
    // combase.dll's, from the system folder; loaded once and kept.
    static std::shared_ptr<const Runtime> system();
};

// The handlers a shown toast gets: a click reads the launch argument from the event's
// arguments (the bound target when they carry none of ours), a dismissal or a failure closes
// the bound toast. Each starts with one reference.
toast_abi::IToastEventHandler* makeActivatedHandler(LaunchTarget bound, std::shared_ptr<EventSink> sink,
                                                    std::shared_ptr<const Runtime> runtime);
toast_abi::IToastEventHandler* makeClosedHandler(const GUID& handlerId, std::wstring toastId, int reason,
                                                 std::shared_ptr<EventSink> sink);

}  // namespace windows_toasts
