#define _GNU_SOURCE
#include "font_listing.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stddef.h>
#include <string.h>

typedef struct FontLibrary {
    __typeof__(&FcInit) init;
    __typeof__(&FcFontList) list;
    __typeof__(&FcPatternCreate) patternCreate;
    __typeof__(&FcPatternEqual) patternEqual;
    __typeof__(&FcPatternObjectCount) patternObjectCount;
    __typeof__(&FcPatternDestroy) patternDestroy;
    __typeof__(&FcObjectSetBuild) objectSetBuild;
    __typeof__(&FcObjectSetDestroy) objectSetDestroy;
    __typeof__(&FcFontSetDestroy) fontSetDestroy;
} FontLibrary;

static FontLibrary g_library;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
/* The request read ahead and its listing, until handed over. */
static FcPattern *g_pattern;
static FcObjectSet *g_objects;
static FcFontSet *g_listed;

#define ZD_RESOLVE(handle, field, name)                                                                 \
    do {                                                                                               \
        *(void **)(&library.field) = dlsym(handle, name);                                               \
        if (!library.field)                                                                            \
            return 0;                                                                                  \
    } while (0)

int zd_fonts_open(const char *soname) {
    void *handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
        return 0;
    FontLibrary library;
    ZD_RESOLVE(handle, init, "FcInit");
    ZD_RESOLVE(handle, list, "FcFontList");
    ZD_RESOLVE(handle, patternCreate, "FcPatternCreate");
    ZD_RESOLVE(handle, patternEqual, "FcPatternEqual");
    ZD_RESOLVE(handle, patternObjectCount, "FcPatternObjectCount");
    ZD_RESOLVE(handle, patternDestroy, "FcPatternDestroy");
    ZD_RESOLVE(handle, objectSetBuild, "FcObjectSetBuild");
    ZD_RESOLVE(handle, objectSetDestroy, "FcObjectSetDestroy");
    ZD_RESOLVE(handle, fontSetDestroy, "FcFontSetDestroy");
    g_library = library;
    return 1;
}

void zd_fonts_read(void) {
    if (!g_library.init)
        return;
    g_library.init();
    /* Qt's font database: every face, with these properties, from the current configuration. */
    FcPattern *pattern = g_library.patternCreate();
    FcObjectSet *objects = g_library.objectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_SPACING, FC_FILE,
                                                    FC_INDEX, FC_LANG, FC_CHARSET, FC_FOUNDRY, FC_SCALABLE,
                                                    FC_PIXEL_SIZE, FC_WIDTH, FC_FAMILYLANG, FC_CAPABILITY, (char *)NULL);
    FcFontSet *listed = pattern && objects ? g_library.list(NULL, pattern, objects) : NULL;
    pthread_mutex_lock(&g_lock);
    g_pattern = pattern;
    g_objects = objects;
    g_listed = listed;
    pthread_mutex_unlock(&g_lock);
}

/* The same pattern (the library calls two empty patterns unequal). */
static int samePattern(const FcPattern *a, const FcPattern *b) {
    if (!a || !b)
        return 0;
    const int count = g_library.patternObjectCount(a);
    if (count != g_library.patternObjectCount(b))
        return 0;
    return count == 0 || g_library.patternEqual(a, b);
}

/* The same properties, in any order (a set holds each once; the faces listed keep their
 * properties in the library's own order whatever the order asked in). */
static int sameObjects(const FcObjectSet *a, const FcObjectSet *b) {
    if (!a || !b || a->nobject != b->nobject)
        return 0;
    for (int i = 0; i < a->nobject; ++i) {
        int found = 0;
        for (int j = 0; j < b->nobject && !found; ++j)
            found = strcmp(a->objects[i], b->objects[j]) == 0;
        if (!found)
            return 0;
    }
    return 1;
}

FcFontSet *zd_fonts_list(FcConfig *config, FcPattern *pattern, FcObjectSet *objects) {
    if (!g_library.list)
        return NULL;
    FcFontSet *handed = NULL;
    pthread_mutex_lock(&g_lock);
    if (g_listed && !config && samePattern(pattern, g_pattern) && sameObjects(objects, g_objects)) {
        handed = g_listed;
        g_listed = NULL;
    }
    pthread_mutex_unlock(&g_lock);
    return handed ? handed : g_library.list(config, pattern, objects);
}

int zd_fonts_holds_listing(void) {
    pthread_mutex_lock(&g_lock);
    const int holds = g_listed != NULL;
    pthread_mutex_unlock(&g_lock);
    return holds;
}

void zd_fonts_release(void) {
    pthread_mutex_lock(&g_lock);
    if (g_listed)
        g_library.fontSetDestroy(g_listed);
    if (g_pattern)
        g_library.patternDestroy(g_pattern);
    if (g_objects)
        g_library.objectSetDestroy(g_objects);
    g_listed = NULL;
    g_pattern = NULL;
    g_objects = NULL;
    pthread_mutex_unlock(&g_lock);
}
