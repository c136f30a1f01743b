/* zodozad-erire: loads the host runtime (the host and Qt) and runs it. Written in C and
 * linking neither Qt nor the C++ library, it starts at once and reads the system font
 * configuration on a thread beside the loading of the runtime's libraries, which takes
 * most of a start-up.
 *
 * It links nothing but the C library. Every library an executable links stands at the head
 * of the process's global symbol scope, so each of the many thousand symbols the runtime's
 * libraries bind as they load would be looked for in them before Qt: the font library is
 * opened here instead, into a scope of its own, and the runtime's libraries share that copy. */
#define _GNU_SOURCE
#include "abi/zd_host_launch.h"

#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#ifdef ZD_HAVE_FONTCONFIG
#include "font_listing.h"
#endif

typedef struct FontConfiguration {
    pthread_t reader;
    int started;
    int joined;
    pthread_mutex_t lock;
} FontConfiguration;

static FontConfiguration g_fonts = {.lock = PTHREAD_MUTEX_INITIALIZER};

static void *readFontConfiguration(void *unused) {
    (void)unused;
#ifdef ZD_HAVE_FONTCONFIG
    zd_fonts_read();
#endif
    return NULL;
}

/* Opens the font library (see font_listing.h); 0 when it cannot be opened, and the runtime
 * then reads the configuration itself, when it needs it. */
static int openFontLibrary(void) {
#ifdef ZD_HAVE_FONTCONFIG
    return zd_fonts_open(ZD_FONTCONFIG_SONAME);
#else
    return 0;
#endif
}

/* Waits until the font configuration has been read; any thread, any number of times. */
static void waitForFontConfiguration(void *ctx) {
    FontConfiguration *fonts = (FontConfiguration *)ctx;
    pthread_mutex_lock(&fonts->lock);
    if (fonts->started && !fonts->joined) {
        pthread_join(fonts->reader, NULL);
        fonts->joined = 1;
    }
    pthread_mutex_unlock(&fonts->lock);
}

/* The family the font thread resolved ahead for `family`, else NULL (see ZdHostLaunch). */
static const char *resolvedFontFamily(void *ctx, const char *family) {
    (void)ctx;
#ifdef ZD_HAVE_FONTCONFIG
    return zd_fonts_resolved_family(family);
#else
    (void)family;
    return NULL;
#endif
}

/* A new thread starts on the CPU of the thread that made it, where it would take turns
 * with the loading it is meant to run beside. When another CPU is allowed, the reader is
 * kept off this one. */
static void keepOffThisCpu(pthread_attr_t *attr) {
    cpu_set_t allowed;
    const int here = sched_getcpu();
    if (here < 0 || sched_getaffinity(0, sizeof(allowed), &allowed) != 0 || !CPU_ISSET(here, &allowed) ||
        CPU_COUNT(&allowed) < 2)
        return;
    CPU_CLR(here, &allowed);
    pthread_attr_setaffinity_np(attr, sizeof(allowed), &allowed);
}

/* The folder of this program, from the running file, else from how it was called. */
static void programDir(const char *argv0, char *dir, size_t size) {
    const ssize_t n = readlink("/proc/self/exe", dir, size - 1);
    if (n > 0) {
        dir[n] = '\0';
    } else {
        snprintf(dir, size, "%s", argv0 ? argv0 : "");
    }
    char *slash = strrchr(dir, '/');
    if (slash)
        *slash = '\0';
    else
        snprintf(dir, size, ".");
}

#ifdef ZD_HAVE_FONTCONFIG
/* The runtime's libraries bind this definition of the font library's listing call, since an
 * executable's symbols come first in the global scope: Qt's font database gets the listing
 * the font thread read ahead, and every other call goes on to the library. */
__attribute__((visibility("default"))) FcFontSet *FcFontList(FcConfig *config, FcPattern *pattern,
                                                             FcObjectSet *objects) {
    waitForFontConfiguration(&g_fonts);
    return zd_fonts_list(config, pattern, objects);
}

/* Likewise the substitution of the rendering requests answered ahead, made just before. */
__attribute__((visibility("default"))) FcBool FcConfigSubstitute(FcConfig *config, FcPattern *pattern, FcMatchKind kind) {
    waitForFontConfiguration(&g_fonts);
    return zd_fonts_substitute(config, pattern, kind);
}

/* Likewise the matching call, for the rendering request of the first text's face. */
__attribute__((visibility("default"))) FcPattern *FcFontMatch(FcConfig *config, FcPattern *pattern, FcResult *result) {
    waitForFontConfiguration(&g_fonts);
    return zd_fonts_match(config, pattern, result);
}
#endif

int main(int argc, char *argv[]) {
    FontConfiguration *fonts = &g_fonts;
    /* Without the thread the runtime reads the configuration itself, when it needs it. */
    const int library = openFontLibrary();
    pthread_attr_t attr;
    if (library && pthread_attr_init(&attr) == 0) {
        keepOffThisCpu(&attr);
        fonts->started = pthread_create(&fonts->reader, &attr, readFontConfiguration, NULL) == 0;
        pthread_attr_destroy(&attr);
    }
    /* A CPU set the system refuses costs only the placement, not the thread. */
    if (library && !fonts->started)
        fonts->started = pthread_create(&fonts->reader, NULL, readFontConfiguration, NULL) == 0;

    char dir[PATH_MAX];
    programDir(argc > 0 ? argv[0] : NULL, dir, sizeof(dir));
    const char *const places[] = {"/libzodozad_host.so", "/../lib/libzodozad_host.so"};
    char errors[2 * PATH_MAX + 256] = "";
    for (size_t i = 0; i < sizeof(places) / sizeof(places[0]); ++i) {
        char path[PATH_MAX + 32];
        snprintf(path, sizeof(path), "%s%s", dir, places[i]);
        /* Bound lazily and shared like the libraries of an executable. */
        void *runtime = dlopen(path, RTLD_LAZY | RTLD_GLOBAL);
        const char *error = NULL;
        char missingEntry[PATH_MAX + 64];
        ZdHostMainFn entry = NULL;
        if (!runtime) {
            error = dlerror();
        } else {
            *(void **)(&entry) = dlsym(runtime, ZD_HOST_ENTRY_SYMBOL);
            if (!entry) {
                snprintf(missingEntry, sizeof(missingEntry), "%s: no entry point " ZD_HOST_ENTRY_SYMBOL, path);
                error = missingEntry;
            }
        }
        if (error) {
            const size_t used = strlen(errors);
            snprintf(errors + used, sizeof(errors) - used, "%s%s", used ? "; " : "", error);
            continue;
        }
        const ZdHostLaunch launch = {fonts, &waitForFontConfiguration, &resolvedFontFamily};
        const int exitCode = entry(argc, argv, &launch);
        waitForFontConfiguration(fonts);
#ifdef ZD_HAVE_FONTCONFIG
        zd_fonts_release();
#endif
        return exitCode;
    }
    waitForFontConfiguration(fonts);
    fprintf(stderr, "zodozad-erire: cannot load the host runtime (%s)\n", errors);
    return 2;
}
