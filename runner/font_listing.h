#pragma once
/* The font library as the launcher uses it: opened at run time into a scope of its own, its
 * configuration read and the installed faces listed on the launcher's font thread, beside
 * the loading of the runtime. Qt's font database lists every installed face once, when the
 * first text is laid out; that listing is the one read here ahead of it, handed over once.
 * Plain C, so the launcher links no C++ library. Not thread-safe before the reading ends:
 * open, then read on one thread, then take or list from any thread. */
#ifdef __cplusplus
extern "C" {
#endif

#include <fontconfig/fontconfig.h>

/* Opens the font library by its shared-object name; 1 when it and every call used here were
 * found, else 0 (nothing is read ahead then). */
int zd_fonts_open(const char *soname);

/* Reads the configuration (FcInit) and lists the installed faces as Qt's font database asks
 * for them. Call once, after zd_fonts_open succeeded. */
void zd_fonts_read(void);

/* FcFontList with the listing read ahead: hands that listing over (the caller owns it) the
 * first time the request is the one it was read for, else lists as the library does. Call
 * once zd_fonts_read has ended; NULL without an open library. */
FcFontSet *zd_fonts_list(FcConfig *config, FcPattern *pattern, FcObjectSet *objects);

/* 1 while the listing read ahead waits to be handed over. */
int zd_fonts_holds_listing(void);

/* Frees a listing that was never handed over. */
void zd_fonts_release(void);

#ifdef __cplusplus
}
#endif
