#define _GNU_SOURCE
#include "first_call_library.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* dlerror is per thread, but the opening is done once for all threads. */
static pthread_mutex_t g_openLock = PTHREAD_MUTEX_INITIALIZER;

static void *openedHandle(ZdFirstCallLibrary *library, char *error, size_t size) {
    void *handle = __atomic_load_n(&library->handle, __ATOMIC_ACQUIRE);
    if (handle)
        return handle;
    pthread_mutex_lock(&g_openLock);
    handle = library->handle;
    if (!handle) {
        /* Its own scope: it binds to what is loaded already (Qt, the C library), and nothing
         * loaded later binds to it by accident. Its own calls are bound as they are made, as
         * the loader does for a linked library. */
        handle = dlopen(library->soname, RTLD_LAZY | RTLD_LOCAL);
        if (handle) {
            __atomic_store_n(&library->handle, handle, __ATOMIC_RELEASE);
        } else if (error && size) {
            const char *why = dlerror();
            snprintf(error, size, "%s", why ? why : library->soname);
        }
    }
    pthread_mutex_unlock(&g_openLock);
    return handle;
}

int zd_first_call_open(ZdFirstCallLibrary *library, char *error, size_t size) {
    return openedHandle(library, error, size) != NULL;
}

void *zd_first_call_data(ZdFirstCallLibrary *library, const char *name, char *error, size_t size) {
    void *handle = openedHandle(library, error, size);
    if (!handle)
        return NULL;
    void *object = dlsym(handle, name);
    if (!object && error && size)
        snprintf(error, size, "%s has no %s", library->soname, name);
    return object;
}

void *zd_first_call_bind(ZdFirstCallLibrary *library, unsigned index) {
    char error[512] = "";
    void *handle = openedHandle(library, error, sizeof(error));
    void *function = NULL;
    if (handle && index < library->count) {
        function = dlsym(handle, library->names[index]);
        if (!function)
            snprintf(error, sizeof(error), "%s has no %s", library->soname, library->names[index]);
    }
    if (!function) {
        /* The call cannot go on: it has no function to go to and nothing to answer. */
        fprintf(stderr, "zodozad-erire: cannot call into %s: %s\n", library->soname, error);
        fflush(stderr);
        abort();
    }
    __atomic_store_n(&library->targets[index], function, __ATOMIC_RELEASE);
    return function;
}
