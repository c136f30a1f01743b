#pragma once
// The binary contract between the host program and the App library.
// The host loads App at run time and calls `zd_app_main` with a ZdHostApi. Channel
// messages cross as bytes in the format of message_codec.h.
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZD_HOST_ABI_VERSION 1
#define ZD_APP_ENTRY_SYMBOL "zd_app_main"

// Receives the encoded reply of a call; the bytes are valid only during the call.
typedef void (*ZdReplyFn)(void *replyCtx, const char *data, size_t size);

// A handler App installs for a channel the host calls (events, inbound files, quit).
typedef void (*ZdAppHandlerFn)(void *appCtx, const char *data, size_t size, ZdReplyFn reply,
                               void *replyCtx);

typedef struct ZdHostApi {
    int abiVersion;
    void *hostCtx;
    // The host's main window (a QMainWindow) that App fills, sizes and titles. The host
    // serves its channels for as long as this window lives.
    void *mainWindow;
    // Calls a host channel with an encoded method call; the reply arrives before return.
    void (*invokeHost)(void *hostCtx, const char *channel, const char *data, size_t size,
                       ZdReplyFn reply, void *replyCtx);
    // Installs (or with fn == NULL removes) App's handler for a channel the host calls.
    void (*setAppHandler)(void *hostCtx, const char *channel, ZdAppHandlerFn fn, void *appCtx);
} ZdHostApi;

// App's entry point. argc/argv are the launch arguments without the program name.
// Returns 0 when App started; the host then runs the event loop.
typedef int (*ZdAppMainFn)(const ZdHostApi *host, int argc, const char *const *argv);

#ifdef __cplusplus
}
#endif
