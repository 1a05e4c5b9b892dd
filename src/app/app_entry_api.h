#ifndef ORVANE_APP_ENTRY_API_H
#define ORVANE_APP_ENTRY_API_H

/* The one boundary between the host program and the application library. Plain C types
 * and function pointers only, so either side can be rebuilt on its own. */

#include <stddef.h>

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

typedef struct OrvaneHostApi {
    unsigned int struct_size;
    unsigned int api_version;
    void* host_ctx;
    /* The host's main window (a QWidget* on the Qt host), owned by the host. */
    void* main_window;
    /* Sends a message to whoever handles `channel`; `reply` is called with the answer. */
    void (*send_message)(void* host_ctx, const char* channel, const unsigned char* data, size_t size,
                         OrvaneReplyFn reply, void* reply_ctx);
    /* Installs (or, with a null handler, removes) the handler of `channel`. */
    void (*set_message_handler)(void* host_ctx, const char* channel, OrvaneMessageHandlerFn handler,
                                void* handler_ctx);
} OrvaneHostApi;

typedef struct OrvaneAppApi {
    unsigned int struct_size;
    /* Called by the host after its message loop ends, before the window goes. */
    void (*shutdown)(void);
} OrvaneAppApi;

/* Starts the application inside the host. Every command-line argument is passed on.
 * Returns 0 on success; `app` is filled in. */
typedef int (*OrvaneAppStartFn)(const OrvaneHostApi* host, int argc, const char* const* argv, OrvaneAppApi* app);

#ifdef __cplusplus
}
#endif

#endif
