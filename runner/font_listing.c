/*
 * Does font work ahead of time and later answers calls shaped like fontconfig's own from the
 * stored results. zd_fonts_open binds the library; zd_fonts_read then computes the listing and the
 * face matches and publishes them under g_lock. zd_fonts_list and zd_fonts_match give a stored
 * result away once, to a request equal to the stored one, and zd_fonts_substitute copies a stored
 * request into the caller's pattern. Other requests go on to the library. zd_fonts_release
 * destroys what has not been handed over.
 */
#define _GNU_SOURCE
#include "font_listing.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stddef.h>
#include <string.h>

/* The types come from fontconfig's declarations, so calls through the pointers are checked like
   direct ones without linking the library. A field added here also needs its ZD_RESOLVE in
   zd_fonts_open, or it would hold an indeterminate value. */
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
    __typeof__(&FcPatternAddString) patternAddString;
    __typeof__(&FcPatternGetString) patternGetString;
    __typeof__(&FcConfigSubstitute) configSubstitute;
    __typeof__(&FcDefaultSubstitute) defaultSubstitute;
    __typeof__(&FcFontMatch) fontMatch;
    __typeof__(&FcPatternGetInteger) patternGetInteger;
    __typeof__(&FcPatternAddInteger) patternAddInteger;
    __typeof__(&FcPatternAddDouble) patternAddDouble;
    __typeof__(&FcPatternDel) patternDel;
    __typeof__(&FcPatternAdd) patternAdd;
    __typeof__(&FcPatternAddWeak) patternAddWeak;
    __typeof__(&FcPatternIterStart) iterStart;
    __typeof__(&FcPatternIterNext) iterNext;
    __typeof__(&FcPatternIterGetObject) iterGetObject;
    __typeof__(&FcPatternIterValueCount) iterValueCount;
    __typeof__(&FcPatternIterGetValue) iterGetValue;
} FontLibrary;

/* All null until zd_fonts_open succeeds, which is how the other functions tell whether it did. It
   is not covered by g_lock, so open before other threads call in here. */
static FontLibrary g_library;
/* Guards the results and the counter below, which one thread may fill while another asks for them. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
/* The request read ahead and its listing, until handed over. */
static FcPattern *g_pattern;
static FcObjectSet *g_objects;
/* Becomes NULL when handed over, while g_pattern and g_objects stay until zd_fonts_release. */
static FcFontSet *g_listed;
/* What ZD_FONTS_FAMILY_AHEAD resolves to; empty when it could not be resolved. */
static char g_familyAhead[256];
/* The faces of that family answered ahead: weight (-1 for the family's default face) and
 * pixel size. */
typedef struct FaceAhead {
    int weight;
    double pixelSize;
} FaceAhead;
/* The entry with weight -1 must stay first: zd_fonts_read takes its file and index from the first
   resolveFamily call, and an entry with a weight overwrites both. */
static const FaceAhead kFacesAhead[] = {
    {-1, ZD_FONTS_PIXEL_SIZE_AHEAD},
    {FC_WEIGHT_BOLD, ZD_FONTS_BOLD_PIXEL_SIZE_AHEAD},
};
#define ZD_FACES_AHEAD (sizeof(kFacesAhead) / sizeof(kFacesAhead[0]))
/* Each face's rendering request as Qt makes it, the same with the configuration's
 * substitutions and defaults applied, and its answer, until handed over. */
static FcPattern *g_rawRequests[ZD_FACES_AHEAD];
static FcPattern *g_faceRequests[ZD_FACES_AHEAD];
static FcPattern *g_faceMatches[ZD_FACES_AHEAD];
/* How many requests were given a substitution worked out ahead. */
static int g_substitutedAhead;

/* The family the configuration draws `family` with: its best match once the configuration's
 * substitutions and defaults are applied, of `weight` when it is not negative. Empty when
 * there is none or it does not fit. The face's file and index go to `file` and `index`
 * (empty and 0 without one). */
static void resolveFamily(const char *family, int weight, char *out, size_t size, char *file, size_t fileSize,
                          int *index) {
    out[0] = '\0';
    file[0] = '\0';
    *index = 0;
    FcPattern *pattern = g_library.patternCreate();
    if (!pattern)
        return;
    g_library.patternAddString(pattern, FC_FAMILY, (const FcChar8 *)family);
    if (weight >= 0)
        g_library.patternAddInteger(pattern, FC_WEIGHT, weight);
    /* The configuration's rules go first, then the defaults fill what is still unset; FcFontMatch
       expects a pattern prepared by both. The NULL configuration means the current one. */
    g_library.configSubstitute(NULL, pattern, FcMatchPattern);
    g_library.defaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = g_library.fontMatch(NULL, pattern, &result);
    g_library.patternDestroy(pattern);
    /* The strings fetched here and below belong to `match`, so they are copied before it is
       destroyed. The strict size test leaves room for the terminator: 255 bytes fit a buffer of
       256, 256 do not. */
    FcChar8 *name = NULL;
    if (match && g_library.patternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name &&
        strlen((const char *)name) < size)
        strcpy(out, (const char *)name);
    FcChar8 *path = NULL;
    if (match && g_library.patternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path &&
        strlen((const char *)path) < fileSize) {
        strcpy(file, (const char *)path);
        if (g_library.patternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch)
            *index = 0;
    }
    if (match)
        g_library.patternDestroy(match);
}

/* Works only where a local named `library` exists and returning 0 means failure, since it returns
   from the enclosing function. The store through `void **` avoids a direct conversion from an
   object pointer to a function pointer, which ISO C does not define. */
#define ZD_RESOLVE(handle, field, name)                                                                 \
    do {                                                                                               \
        *(void **)(&library.field) = dlsym(handle, name);                                               \
        if (!library.field)                                                                            \
            return 0;                                                                                  \
    } while (0)

/* Returns 1 when the library loaded and every name below was found, else 0. */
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
    ZD_RESOLVE(handle, patternAddString, "FcPatternAddString");
    ZD_RESOLVE(handle, patternGetString, "FcPatternGetString");
    ZD_RESOLVE(handle, configSubstitute, "FcConfigSubstitute");
    ZD_RESOLVE(handle, defaultSubstitute, "FcDefaultSubstitute");
    ZD_RESOLVE(handle, fontMatch, "FcFontMatch");
    ZD_RESOLVE(handle, patternGetInteger, "FcPatternGetInteger");
    ZD_RESOLVE(handle, patternAddInteger, "FcPatternAddInteger");
    ZD_RESOLVE(handle, patternAddDouble, "FcPatternAddDouble");
    ZD_RESOLVE(handle, patternDel, "FcPatternDel");
    ZD_RESOLVE(handle, patternAdd, "FcPatternAdd");
    ZD_RESOLVE(handle, patternAddWeak, "FcPatternAddWeak");
    ZD_RESOLVE(handle, iterStart, "FcPatternIterStart");
    ZD_RESOLVE(handle, iterNext, "FcPatternIterNext");
    ZD_RESOLVE(handle, iterGetObject, "FcPatternIterGetObject");
    ZD_RESOLVE(handle, iterValueCount, "FcPatternIterValueCount");
    ZD_RESOLVE(handle, iterGetValue, "FcPatternIterGetValue");
    /* Copied only once complete, so a missing name leaves g_library as it was and no caller sees a
       half-filled table. */
    g_library = library;
    return 1;
}

/* Qt's rendering request for a face it draws: the family, the face's file and index and the
 * pixel size; `substituted`, with the configuration's substitutions and defaults. */
static FcPattern *faceRequest(const char *family, const char *file, int index, double pixelSize, int substituted) {
    FcPattern *pattern = g_library.patternCreate();
    if (!pattern)
        return NULL;
    /* These requests are later compared as whole patterns with the caller's. One property more or
       less than Qt sets, or another value, and the stored answer is not used. */
    g_library.patternAddString(pattern, FC_FAMILY, (const FcChar8 *)family);
    g_library.patternAddString(pattern, FC_FILE, (const FcChar8 *)file);
    g_library.patternAddInteger(pattern, FC_INDEX, index);
    g_library.patternAddDouble(pattern, FC_PIXEL_SIZE, pixelSize);
    if (substituted) {
        g_library.configSubstitute(NULL, pattern, FcMatchPattern);
        g_library.defaultSubstitute(pattern);
    }
    return pattern;
}

void zd_fonts_read(void) {
    if (!g_library.init)
        return;
    g_library.init();
    /* Qt's font database: every face, with these properties, from the current configuration. */
    FcPattern *pattern = g_library.patternCreate();
    /* sameObjects compares this set with the caller's, so both must name the same properties. The
       argument list is variadic; the cast makes sure its end is a null of pointer size. */
    FcObjectSet *objects = g_library.objectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_SPACING, FC_FILE,
                                                    FC_INDEX, FC_LANG, FC_CHARSET, FC_FOUNDRY, FC_SCALABLE,
                                                    FC_PIXEL_SIZE, FC_WIDTH, FC_FAMILYLANG, FC_CAPABILITY, (char *)NULL);
    /* If either part could not be made, the listing stays NULL and zd_fonts_list asks the library
       instead. */
    FcFontSet *listed = pattern && objects ? g_library.list(NULL, pattern, objects) : NULL;
    /* Has the size of g_familyAhead because the memcpy below copies that many bytes. */
    char familyAhead[sizeof(g_familyAhead)];
    char file[4096];
    int index = 0;
    resolveFamily(ZD_FONTS_FAMILY_AHEAD, -1, familyAhead, sizeof(familyAhead), file, sizeof(file), &index);
    /* Starts as NULL so that a face skipped in the loop is published as absent. */
    FcPattern *raw[ZD_FACES_AHEAD] = {NULL};
    FcPattern *requests[ZD_FACES_AHEAD] = {NULL};
    FcPattern *matches[ZD_FACES_AHEAD] = {NULL};
    /* With no resolved family the loop does not run at all, and only the listing is published. */
    for (size_t i = 0; familyAhead[0] && i < ZD_FACES_AHEAD; ++i) {
        /* The face Qt draws the weight with: the family's best match of that weight. */
        char family[sizeof(g_familyAhead)];
        /* Only `file` and `index` are used from this call. The request below keeps the name in
           `familyAhead`, and `family` merely receives the output. */
        if (kFacesAhead[i].weight >= 0)
            resolveFamily(familyAhead, kFacesAhead[i].weight, family, sizeof(family), file, sizeof(file), &index);
        /* Without a file there is no face to ask for. The request is stored inside the condition,
           so a failed one leaves this face without a match as well. */
        if (!file[0] || !(requests[i] = faceRequest(familyAhead, file, index, kFacesAhead[i].pixelSize, 1)))
            continue;
        /* The same face before substitution, which zd_fonts_substitute looks for. It may be NULL
           on its own; the match can then still be handed out. */
        raw[i] = faceRequest(familyAhead, file, index, kFacesAhead[i].pixelSize, 0);
        FcResult result = FcResultNoMatch;
        matches[i] = g_library.fontMatch(NULL, requests[i], &result);
    }
    /* The slow work above ran without the lock, so callers are not held up by it: until this point
       they find nothing stored and go to the library, afterwards they find the whole set. */
    pthread_mutex_lock(&g_lock);
    memcpy(g_familyAhead, familyAhead, sizeof(g_familyAhead));
    memcpy(g_rawRequests, raw, sizeof(g_rawRequests));
    memcpy(g_faceRequests, requests, sizeof(g_faceRequests));
    memcpy(g_faceMatches, matches, sizeof(g_faceMatches));
    g_pattern = pattern;
    g_objects = objects;
    g_listed = listed;
    pthread_mutex_unlock(&g_lock);
}

/* The same pattern (the library calls two empty patterns unequal). */
static int samePattern(const FcPattern *a, const FcPattern *b) {
    if (!a || !b)
        return 0;
    /* Comparing the counts first lets two empty patterns pass as the same without asking
       patternEqual. */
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
    /* One direction is enough: with equal counts and no duplicates, finding each name of `a` in
       `b` means that `b` has no other. */
    for (int i = 0; i < a->nobject; ++i) {
        int found = 0;
        for (int j = 0; j < b->nobject && !found; ++j)
            found = strcmp(a->objects[i], b->objects[j]) == 0;
        if (!found)
            return 0;
    }
    return 1;
}

/* The caller owns the returned pattern and destroys it, whether it was stored here or comes from
   the library. */
FcPattern *zd_fonts_match(FcConfig *config, FcPattern *pattern, FcResult *result) {
    if (!g_library.fontMatch) {
        /* Before a successful zd_fonts_open the call goes to the next definition in the search
           order. RTLD_NEXT is the reason _GNU_SOURCE is defined before the first include. */
        __typeof__(&FcFontMatch) next = NULL;
        *(void **)(&next) = dlsym(RTLD_NEXT, "FcFontMatch");
        return next ? next(config, pattern, result) : NULL;
    }
    FcPattern *handed = NULL;
    pthread_mutex_lock(&g_lock);
    /* Only a NULL configuration qualifies, because the stored matches were made with the current
       one. The loop stops at the first match handed over. */
    for (size_t i = 0; i < ZD_FACES_AHEAD && !handed && !config && pattern; ++i) {
        /* A stored match implies a stored request, since zd_fonts_read matches only requests it
           could make. */
        if (g_faceMatches[i] && g_library.patternEqual(pattern, g_faceRequests[i])) {
            handed = g_faceMatches[i];
            /* Clearing the slot passes ownership on: a second equal request goes to the library,
               and zd_fonts_release does not destroy what the caller now owns. */
            g_faceMatches[i] = NULL;
        }
    }
    pthread_mutex_unlock(&g_lock);
    /* Called after unlocking, so a slow match does not block other threads. */
    if (!handed)
        return g_library.fontMatch(config, pattern, result);
    /* A stored answer is a found one, so the result is set as the library would set it. */
    if (result)
        *result = FcResultMatch;
    return handed;
}

/* Makes `pattern` hold exactly what `source` holds, value for value, in its order. */
static void copyPattern(FcPattern *pattern, const FcPattern *source) {
    FcPatternIter it;
    /* Deleting a property invalidates the iterator, so each round starts again at the first one.
       It ends when no property is left, or when a deletion fails, which would otherwise repeat for
       ever. */
    for (;;) {
        g_library.iterStart(pattern, &it);
        const char *object = g_library.iterGetObject(pattern, &it);
        if (!object || !g_library.patternDel(pattern, object))
            break;
    }
    g_library.iterStart(source, &it);
    /* The iterator already stands on the first property, so that one is copied before moving on.
       An empty source gives no object name and ends the loop at once. */
    do {
        const char *object = g_library.iterGetObject(source, &it);
        if (!object)
            break;
        const int count = g_library.iterValueCount(source, &it);
        for (int v = 0; v < count; ++v) {
            FcValue value;
            FcValueBinding binding = FcValueBindingStrong;
            if (g_library.iterGetValue(source, &it, v, &value, &binding) != FcResultMatch)
                continue;
            /* The binding is kept because fontconfig ranks weakly bound values differently when it
               matches. FcTrue appends, which keeps the values in the source's order. */
            if (binding == FcValueBindingWeak)
                g_library.patternAddWeak(pattern, object, value, FcTrue);
            else
                g_library.patternAdd(pattern, object, value, FcTrue);
        }
    } while (g_library.iterNext(source, &it));
}

/* On a hit, the pattern gets the configuration's substitutions and the defaults in one step, and
   so equals the request zd_fonts_match looks for. */
FcBool zd_fonts_substitute(FcConfig *config, FcPattern *pattern, FcMatchKind kind) {
    if (!g_library.configSubstitute) {
        __typeof__(&FcConfigSubstitute) next = NULL;
        *(void **)(&next) = dlsym(RTLD_NEXT, "FcConfigSubstitute");
        return next ? next(config, pattern, kind) : FcFalse;
    }
    const FcPattern *substituted = NULL;
    pthread_mutex_lock(&g_lock);
    for (size_t i = 0; i < ZD_FACES_AHEAD && !substituted && !config && pattern && kind == FcMatchPattern; ++i) {
        /* The match must still be held: once zd_fonts_match has given a face away, its
           substitutions are left to the library again. */
        if (g_faceMatches[i] && g_rawRequests[i] && g_library.patternEqual(pattern, g_rawRequests[i]))
            substituted = g_faceRequests[i];
    }
    if (substituted) {
        /* Copied while the lock is held, because zd_fonts_release could destroy the source as soon
           as it is free. */
        copyPattern(pattern, substituted);
        ++g_substitutedAhead;
    }
    pthread_mutex_unlock(&g_lock);
    /* After unlocking, `substituted` only tells whether there was a hit; it is no longer
       dereferenced. */
    return substituted ? FcTrue : g_library.configSubstitute(config, pattern, kind);
}

/* The count runs over the whole process; zd_fonts_release does not reset it. */
int zd_fonts_substituted_ahead(void) {
    pthread_mutex_lock(&g_lock);
    const int count = g_substitutedAhead;
    pthread_mutex_unlock(&g_lock);
    return count;
}

/* Returns a number, not just yes or no: 2 when both faces were matched ahead, 1 after one has been
   handed over, 0 after release. */
int zd_fonts_holds_face_match(void) {
    pthread_mutex_lock(&g_lock);
    int holds = 0;
    for (size_t i = 0; i < ZD_FACES_AHEAD; ++i)
        holds += g_faceMatches[i] != NULL;
    pthread_mutex_unlock(&g_lock);
    return holds;
}

/* The returned set belongs to the caller in either case. */
FcFontSet *zd_fonts_list(FcConfig *config, FcPattern *pattern, FcObjectSet *objects) {
    if (!g_library.list) {
        /* Not opened here: the call goes on to the definition the caller would bind otherwise. */
        __typeof__(&FcFontList) next = NULL;
        *(void **)(&next) = dlsym(RTLD_NEXT, "FcFontList");
        return next ? next(config, pattern, objects) : NULL;
    }
    FcFontSet *handed = NULL;
    pthread_mutex_lock(&g_lock);
    /* The properties may come in another order than in zd_fonts_read, but a pattern that narrows
       the listing differs from the stored empty one and goes to the library. */
    if (g_listed && !config && samePattern(pattern, g_pattern) && sameObjects(objects, g_objects)) {
        handed = g_listed;
        /* Given away once; from here on an equal request makes the library list the faces anew. */
        g_listed = NULL;
    }
    pthread_mutex_unlock(&g_lock);
    return handed ? handed : g_library.list(config, pattern, objects);
}

/* Answers for one family name, compared exactly and with case. The result points into static
   storage that zd_fonts_release leaves alone, so it must not be freed and stays usable after the
   release. */
const char *zd_fonts_resolved_family(const char *family) {
    pthread_mutex_lock(&g_lock);
    const char *resolved = family && g_familyAhead[0] && strcmp(family, ZD_FONTS_FAMILY_AHEAD) == 0 ? g_familyAhead : NULL;
    pthread_mutex_unlock(&g_lock);
    return resolved;
}

int zd_fonts_holds_listing(void) {
    pthread_mutex_lock(&g_lock);
    const int holds = g_listed != NULL;
    pthread_mutex_unlock(&g_lock);
    return holds;
}

/* Later calls still work, as g_library stays bound: they find nothing stored and go to the
   library. */
void zd_fonts_release(void) {
    pthread_mutex_lock(&g_lock);
    if (g_listed)
        g_library.fontSetDestroy(g_listed);
    if (g_pattern)
        g_library.patternDestroy(g_pattern);
    if (g_objects)
        g_library.objectSetDestroy(g_objects);
    /* The slots are tested one by one because a face can have requests without a match, either
       because none was found or because it was handed over. */
    for (size_t i = 0; i < ZD_FACES_AHEAD; ++i) {
        if (g_faceMatches[i])
            g_library.patternDestroy(g_faceMatches[i]);
        if (g_faceRequests[i])
            g_library.patternDestroy(g_faceRequests[i]);
        if (g_rawRequests[i])
            g_library.patternDestroy(g_rawRequests[i]);
        g_faceMatches[i] = NULL;
        g_faceRequests[i] = NULL;
        g_rawRequests[i] = NULL;
    }
    /* With all pointers cleared, a second release finds nothing to destroy. */
    g_listed = NULL;
    g_pattern = NULL;
    g_objects = NULL;
    pthread_mutex_unlock(&g_lock);
}
