// A stand-in for the application library: started by the real host through the same C
// entry, it records what reaches it in the file named by ORVANE_STAND_IN_RECORD, one line
// per event. ORVANE_STAND_IN_MODE picks a behaviour: "crash" faults during start,
// "fail" returns an error, "attention" calls the window-attention channel, "late-load" loads
// the stand-in dependency by its bare name, "keep-open" keeps the window from its first
// close request, as hiding to the tray does, "no-frames" reports no frames, "no-paint" takes
// the frame callback and never draws, "embed" hands the host a real child window of its own
// as content, which records each WM_SETFOCUS and lets go of the focus on kDropFocus, "tray-quit"
// hides the window on every close request, as closing to the tray does, and then asks the host
// to end the window, as quitting from the tray does. Every link it
// receives is followed by an "activate" call. A redraw the host asks for draws a frame a
// little later, on the host's message loop, and the frame callback follows it. Built a
// second time importing the stand-in dependency.

#include "app/app_entry_api.h"
#include "method_codec.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

const OrvaneHostApi* host = nullptr;

#ifdef ORVANE_STAND_IN_IMPORTS
extern "C" __declspec(dllimport) int orvane_stand_in_dependency();
#endif

void record(const std::string& line) {
    const char* path = std::getenv("ORVANE_STAND_IN_RECORD");
    if (!path) return;
    if (FILE* file = std::fopen(path, "ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

std::string hex(const unsigned char* data, size_t size) {
    std::string out;
    char byte[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", data[i]);
        out += byte;
    }
    return out.empty() ? "-" : out;
}

void onAttentionReply(void* context, const unsigned char* data, size_t size) {
    record(std::string(static_cast<const char*>(context)) + " " + hex(data, size));
}

// Records the call's method and its text argument (the codec's string after the name).
void onDeepLink(void*, const unsigned char* data, size_t size, OrvaneReplyFn reply, void* replyContext) {
    const std::string call(reinterpret_cast<const char*>(data), size);
    const auto method = method_codec::methodName(call);
    std::string line = method ? *method : "?";
    const size_t argument = method ? 2 + method->size() : call.size();
    if (argument + 2 <= call.size() && call[argument] == 7) line += " " + call.substr(argument + 2);
    record(line);
    reply(replyContext, nullptr, 0);
    // Asked once the window is shown, so the answer can be checked without racing the show.
    static const std::string activate = method_codec::encodeCall("activate", std::nullopt);
    host->send_message(host->host_ctx, "dud.ovudizodeda.zedezor/window_attention",
                       reinterpret_cast<const unsigned char*>(activate.data()), activate.size(), &onAttentionReply,
                       const_cast<char*>("activate"));
}

void shutdown() { record("shutdown"); }

constexpr UINT kFrameDelayMs = 200;
OrvaneFrameCallbackFn frameCallback = nullptr;
void* frameContext = nullptr;

void setNextFrameCallback(OrvaneFrameCallbackFn callback, void* context) {
    frameCallback = callback;
    frameContext = context;
}

void CALLBACK drawFrame(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    const bool shown = IsWindowVisible(static_cast<HWND>(host->main_window));
    record(std::string("frame drawn, window ") + (shown ? "shown" : "hidden"));
    if (const auto callback = std::exchange(frameCallback, nullptr)) callback(frameContext);
}

bool drawsFrames = true;

void forceRedraw() {
    record("redraw");
    if (drawsFrames) SetTimer(nullptr, 0, kFrameDelayMs, &drawFrame);
}

void reloadSystemFonts() { record("fonts reloaded"); }

constexpr UINT kDropFocus = WM_APP + 7;

LRESULT CALLBACK contentProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETFOCUS) record("content focused");
    if (message == kDropFocus) {
        SetFocus(nullptr);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A native child of the host's window, as the application's content window is.
void embedContent(const OrvaneHostApi* api) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = contentProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"OrvaneStandInContent";
    RegisterClassW(&windowClass);
    HWND content =
        CreateWindowExW(0, windowClass.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                        static_cast<HWND>(api->main_window), nullptr, windowClass.hInstance, nullptr);
    record(std::string("content window ") + (content ? "made" : "not made"));
    if (content && api->embed_content) api->embed_content(api->main_window, content);
}

int keepOpenOnce(void*, unsigned int message, uintptr_t, intptr_t, intptr_t* result) {
    static bool kept = false;
    if (message != WM_CLOSE || kept) return 0;
    kept = true;
    record("close kept");
    *result = 0;
    return 1;
}

void CALLBACK askForDestroy(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    const bool shown = IsWindowVisible(static_cast<HWND>(host->main_window));
    record(std::string("destroy asked, window ") + (shown ? "shown" : "hidden"));
    host->window_action(host->main_window, ORVANE_WINDOW_DESTROY, 0, 0);
    record("destroy asked returned");
}

int hideToTrayThenQuit(void*, unsigned int message, uintptr_t, intptr_t, intptr_t* result) {
    if (message != WM_CLOSE) return 0;
    host->window_action(host->main_window, ORVANE_WINDOW_HIDE, 0, 0);
    record("hidden to the tray");
    SetTimer(nullptr, 0, kFrameDelayMs, &askForDestroy);
    *result = 0;
    return 1;
}

}  // namespace

extern "C" __declspec(dllexport) int orvane_app_start(const OrvaneHostApi* api, int argc, const char* const* argv,
                                                      OrvaneAppApi* app) {
    host = api;
    const char* mode = std::getenv("ORVANE_STAND_IN_MODE");
    const std::string behaviour = mode ? mode : "";
    record("start window=" + std::string(IsWindow(static_cast<HWND>(api->main_window)) ? "yes" : "no"));
    for (int i = 1; i < argc; ++i) record("arg [" + std::string(argv[i]) + "]");
#ifdef ORVANE_STAND_IN_IMPORTS
    record("dependency " + std::to_string(orvane_stand_in_dependency()));
#endif
    if (behaviour == "late-load") {
        record(std::string("late load ") + (LoadLibraryW(L"" ORVANE_STAND_IN_DEPENDENCY) ? "found" : "not found"));
    }
    if (behaviour == "crash") {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    if (behaviour == "fail") return 7;
    api->set_message_handler(api->host_ctx, "dud.ovudizodeda.zedezor/deeplink", &onDeepLink, nullptr);
    if (behaviour == "attention") {
        for (const char* method : {"flash", "stop", "Flash"}) {
            const std::string call = method_codec::encodeCall(method, std::nullopt);
            api->send_message(api->host_ctx, "dud.ovudizodeda.zedezor/window_attention",
                              reinterpret_cast<const unsigned char*>(call.data()), call.size(), &onAttentionReply,
                              const_cast<char*>(method));
        }
    }
    app->shutdown = &shutdown;
    if (behaviour == "embed") embedContent(api);
    drawsFrames = behaviour != "no-paint";
    if (behaviour != "no-frames") {
        app->set_next_frame_callback = &setNextFrameCallback;
        app->force_redraw = &forceRedraw;
        app->reload_system_fonts = &reloadSystemFonts;
    }
    if (behaviour == "keep-open") app->handle_window_message = &keepOpenOnce;
    if (behaviour == "tray-quit") app->handle_window_message = &hideToTrayThenQuit;
    return 0;
}
