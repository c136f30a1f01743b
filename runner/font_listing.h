#pragma once
/* The font library as the launcher uses it: opened at run time into a scope of its own, its
 * configuration read on the launcher's font thread, beside the loading of the runtime. For
 * its first text Qt lists every installed face, resolves its default family and matches
 * that family's face for its rendering settings; each answer is worked out here ahead of
 * it and handed over once, to exactly the request it answers. Plain C, so the launcher
 * links no C++ library. Open, then read on one thread, then list, match and resolve from
 * any thread once the reading has ended. */
#ifdef __cplusplus
extern "C" {
#endif

#include <fontconfig/fontconfig.h>

/* Opens the font library by its shared-object name; 1 when it and every call used here were
 * found, else 0 (nothing is read ahead then). */
int zd_fonts_open(const char *soname);

/* Reads the configuration (FcInit), lists the installed faces as Qt's font database asks
 * for them, resolves the default family and matches its face's rendering request. Call
 * once, after zd_fonts_open succeeded. */
void zd_fonts_read(void);

/* FcFontList with the listing read ahead: hands that listing over (the caller owns it) the
 * first time the request is the one it was read for, else lists as the library does. Call
 * once zd_fonts_read has ended. Without the library opened here it passes the call on to
 * the next definition in the process. */
FcFontSet *zd_fonts_list(FcConfig *config, FcPattern *pattern, FcObjectSet *objects);

/* The family the configuration resolves `family` to, when it is the family resolved ahead
 * (ZD_FONTS_FAMILY_AHEAD, the toolkit's default where no desktop names one), else NULL.
 * Call once zd_fonts_read has ended. */
#define ZD_FONTS_FAMILY_AHEAD "Sans Serif"
const char *zd_fonts_resolved_family(const char *family);

/* FcFontMatch with the answers read ahead for the rendering requests of the default family's
 * face at the default size (ZD_FONTS_PIXEL_SIZE_AHEAD: 9 points at 96 dots per inch), the
 * one Qt makes for its first text, and of its bold face at twice that size
 * (ZD_FONTS_BOLD_PIXEL_SIZE_AHEAD), the product name of the start-up splash: hands an answer
 * over (the caller owns it) the first time the request is exactly its own, else matches as
 * the library does. */
#define ZD_FONTS_PIXEL_SIZE_AHEAD 12.0
#define ZD_FONTS_BOLD_PIXEL_SIZE_AHEAD 24.0
FcPattern *zd_fonts_match(FcConfig *config, FcPattern *pattern, FcResult *result);

/* FcConfigSubstitute with the substitutions worked out ahead for those requests: while a
 * request's answer waits to be handed over, `pattern` equal to the request as Qt makes it
 * (family, file, index, pixel size) gets the substituted request read ahead, exactly as the
 * library would substitute it; anything else is substituted by the library. */
FcBool zd_fonts_substitute(FcConfig *config, FcPattern *pattern, FcMatchKind kind);

/* How many requests zd_fonts_substitute has given the substitution worked out ahead. */
int zd_fonts_substituted_ahead(void);

/* How many of the faces' answers read ahead wait to be handed over. */
int zd_fonts_holds_face_match(void);

/* 1 while the listing read ahead waits to be handed over. */
int zd_fonts_holds_listing(void);

/* Frees a listing that was never handed over. */
void zd_fonts_release(void);

#ifdef __cplusplus
}
#endif
