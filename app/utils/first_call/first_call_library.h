#pragma once
/* A shared library bound on its first call instead of loaded with the App. The build gives
 * each such library a stub for every function it exports, under the function's own name
 * (cmake/ZdFirstCallLibrary.cmake), so code calls it as if it were linked. A stub jumps
 * through a slot that first holds a binder: the first call of a function opens the library,
 * looks the function up, puts it into the slot and goes on into it with the call's arguments
 * untouched; later calls jump straight there. Only functions can be bound this way: a data
 * object of the library is fetched by name (zd_first_call_data).
 *
 * A library that cannot be opened when one of its functions is called ends the process with
 * the reason on the standard error, as a missing linked library would have at start. Code that
 * starts a task needing one asks zd_first_call_open first and reports the reason instead. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZdFirstCallLibrary {
    const char *soname;
    const char *const *names; /* the exported functions, one per stub */
    void **targets;           /* where each stub jumps: its binder, then the function */
    unsigned count;
    void *handle;             /* once opened */
} ZdFirstCallLibrary;

/* Opens the library (once; it stays loaded). 1 when open, else 0 with the reason in `error`. */
int zd_first_call_open(ZdFirstCallLibrary *library, char *error, size_t size);

/* The address of the library's data object `name`, the library opened first; null when the
 * library cannot be opened or has no such object, with the reason in `error`. */
void *zd_first_call_data(ZdFirstCallLibrary *library, const char *name, char *error, size_t size);

/* Called by the binders: the function of `index`, bound into its slot. */
void *zd_first_call_bind(ZdFirstCallLibrary *library, unsigned index);

#ifdef __cplusplus
}
#endif

/* The descriptor the build made for the library of `id` (zd_add_first_call_library ID). */
#define ZD_FIRST_CALL_LIBRARY(id) zd_first_call_##id

#ifdef __cplusplus
#include <string>

#define ZD_DECLARE_FIRST_CALL_LIBRARY(id)                                                                      \
    extern "C" __attribute__((visibility("hidden"))) ZdFirstCallLibrary zd_first_call_##id

namespace zd {

// Opens the library; empty when it is open, else why it cannot be.
inline std::string openFirstCallLibrary(ZdFirstCallLibrary &library) {
    char error[512] = "";
    return zd_first_call_open(&library, error, sizeof(error)) ? std::string() : std::string(error);
}

} // namespace zd
#else
#define ZD_DECLARE_FIRST_CALL_LIBRARY(id)                                                                      \
    extern __attribute__((visibility("hidden"))) ZdFirstCallLibrary zd_first_call_##id
#endif
