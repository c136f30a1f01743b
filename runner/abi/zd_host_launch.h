#pragma once
// The contract between the launcher (the `zodozad-erire` executable, which links no Qt)
// and the host runtime library it loads. The launcher starts reading the system font
// configuration on a thread of its own before the runtime and Qt are loaded, so that the
// reading runs beside the loading.
#ifdef __cplusplus
extern "C" {
#endif

#define ZD_HOST_ENTRY_SYMBOL "zd_host_main"

typedef struct ZdHostLaunch {
    void *ctx;
    // Waits until the font configuration has been read (at once when it has). Any thread.
    void (*waitForFontConfiguration)(void *ctx);
    // The family the configuration resolves `family` to, when it was resolved ahead (the
    // toolkit's usual default family is), else NULL. Call once the configuration has been read.
    const char *(*resolvedFontFamily)(void *ctx, const char *family);
} ZdHostLaunch;

// The host's main(): opens the main window, loads App, starts it and runs the event loop.
typedef int (*ZdHostMainFn)(int argc, char **argv, const ZdHostLaunch *launch);

#ifdef __cplusplus
}
#endif
