#ifndef ORVANE_APP_ENTRY_API_H
#define ORVANE_APP_ENTRY_API_H

/* The one boundary between the host program and the application library. Plain C types
 * and function pointers only, so either side can be rebuilt on its own. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORVANE_APP_API_VERSION 1u
#define ORVANE_APP_ENTRY_SYMBOL "orvane_app_start"

/* Delivers one reply (an empty one means "not implemented"). Called at most once. */
typedef void (*OrvaneReplyFn)(void* reply_ctx, const unsigned char* data, size_t size);
/* Handles one message on a channel; must call `reply` exactly once, now or later. */
typedef void (*OrvaneMessageHandlerFn)(void* handler_ctx, const unsigned char* data, size_t size,
                                       OrvaneReplyFn reply, void* reply_ctx);

/* The state and geometry of the Win32 host's window, read from the real window; rectangles
 * are left, top, right, bottom in the system's physical pixels and screen coordinates. */
typedef struct OrvaneHostWindowState {
    int visible;
    int minimized;
    int maximized;
    int full_screen;
    int outer[4];     /* the window, frame included */
    int client[4];    /* its client area */
    int work_area[4]; /* the work area of the monitor the window is on */
} OrvaneHostWindowState;

/* What the application asks of the host's window (OrvaneHostApi.window_action). */
enum OrvaneHostWindowAction {
    ORVANE_WINDOW_SHOW = 1,
    ORVANE_WINDOW_HIDE = 2,
    ORVANE_WINDOW_MINIMIZE = 3,
    ORVANE_WINDOW_MAXIMIZE = 4,
    ORVANE_WINDOW_RESTORE = 5, /* from minimised or maximised to the normal size, shown */
    ORVANE_WINDOW_ENTER_FULL_SCREEN = 6,
    ORVANE_WINDOW_LEAVE_FULL_SCREEN = 7,
    /* MOVE and RESIZE act on the window's normal placement: a minimised, maximised or full-screen
     * window is first brought back to it. */
    ORVANE_WINDOW_MOVE = 8,    /* x, y: the new top-left of the window, frame included */
    ORVANE_WINDOW_RESIZE = 9,  /* x, y: the new width and height, frame included */
    ORVANE_WINDOW_DESTROY = 10, /* after the current message: the host's loop and process end */
    /* x: 0 or 1. A window that cannot be resized has no sizing border; one that cannot be
     * maximised has no maximise button. */
    ORVANE_WINDOW_SET_RESIZABLE = 11,
    ORVANE_WINDOW_SET_MAXIMIZABLE = 12
};

typedef struct OrvaneHostApi {
    unsigned int struct_size;
    unsigned int api_version;
    void* host_ctx;
    /* The host's main window, owned by the host: a QWidget* from the Qt host, the top-level
     * HWND from the Win32 host (which has no QApplication: the library makes its own). */
    void* main_window;
    /* Sends a message to whoever handles `channel`; `reply` is called with the answer. */
    void (*send_message)(void* host_ctx, const char* channel, const unsigned char* data, size_t size,
                         OrvaneReplyFn reply, void* reply_ctx);
    /* Installs (or, with a null handler, removes) the handler of `channel`. */
    void (*set_message_handler)(void* host_ctx, const char* channel, OrvaneMessageHandlerFn handler,
                                void* handler_ctx);
    /* Win32 host only (null elsewhere): makes the library's native window `content` the child
     * content of `main_window`, which keeps it filling the client area and gives it the
     * keyboard focus now and whenever the window is activated. */
    void (*embed_content)(void* main_window, void* content);
    /* Win32 host only (null elsewhere): reads `main_window`'s state; non-zero when read. */
    int (*window_state)(void* main_window, OrvaneHostWindowState* state);
    /* Win32 host only (null elsewhere): acts on `main_window` natively (an
     * OrvaneHostWindowAction): Qt for Windows neither shows, sizes nor destroys a window it
     * does not own, and does not see the host show it. */
    void (*window_action)(void* main_window, int action, int x, int y);
} OrvaneHostApi;

/* Offered each message of the Win32 host's main window before the host handles it; returns
 * non-zero when it handled the message, with the message's result in `result`. */
typedef int (*OrvaneWindowMessageFn)(void* window, unsigned int message, uintptr_t wparam, intptr_t lparam,
                                     intptr_t* result);

/* Called once with its context after the application has drawn its next frame. */
typedef void (*OrvaneFrameCallbackFn)(void* context);

typedef struct OrvaneAppApi {
    unsigned int struct_size;
    /* Called by the host after its message loop ends, before the window goes. */
    void (*shutdown)(void);
    /* Set by the library on Windows only (the window messages close-to-tray needs). */
    OrvaneWindowMessageFn handle_window_message;
    /* Set by the library on Windows only. The Win32 host shows its window first, unseen
     * (cloaked), and reveals it from the callback, called once the application's next frame
     * reached the window, so the window is never seen empty. The host asks for a redraw once
     * it has shown the window: a frame comes even when the first one was drawn before, and
     * the library knows the first show happened. Without a frame within a bounded wait the
     * host reveals the window anyway. */
    void (*set_next_frame_callback)(OrvaneFrameCallbackFn callback, void* context);
    void (*force_redraw)(void);
    /* The system's fonts changed (the host's window heard WM_FONTCHANGE). */
    void (*reload_system_fonts)(void);
} OrvaneAppApi;

/* Whether a table of `struct_size` bytes has room for `field` (older hosts pass smaller ones). */
#define ORVANE_API_HAS(table, type, field) \
    ((table)->struct_size >= offsetof(type, field) + sizeof(((type*)0)->field))

/* Starts the application inside the host. Every command-line argument is passed on.
 * Returns 0 on success; `app` is filled in. */
typedef int (*OrvaneAppStartFn)(const OrvaneHostApi* host, int argc, const char* const* argv, OrvaneAppApi* app);

#ifdef __cplusplus
}
#endif

#endif
