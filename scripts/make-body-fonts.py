#!/usr/bin/env python3
"""Makes the faces of the application's two body font families from Debian's font packages.

  daveruznotesSans-Regular.otf, daveruznotesSans-Bold.otf
      "Noto Sans CJK SC" (fonts-noto-cjk) cut down to Latin text, punctuation, the CJK
      symbols and punctuation and the full-width forms. Its curly quotation marks are the
      full-width CJK ones (with the proportional "pwid" alternates kept), which is what the
      family is asked for beside CJK text; ideographs, kana and Hangul are left to the
      installed Noto Sans CJK faces, which the application names as the family's substitutes,
      so the files stay near 100 KB instead of 16 MB each.
  daveruznotesLatin-Regular.otf, -Bold, -Italic, -BoldItalic
      Inter (fonts-inter), whole: a Latin text face of about 270 KB a style.

Every face is renamed to its family (the licences of both fonts ask for another name on a
modified font), and its average character width is that of running Latin text. Usage:

  make-body-fonts.py OUT_DIR SANS_REGULAR.ttc SANS_BOLD.ttc LATIN_REGULAR LATIN_BOLD
                     LATIN_ITALIC LATIN_BOLD_ITALIC [LICENCE_SANS LICENCE_LATIN]

Needs fontTools (Debian: python3-fonttools).
"""
import os
import shutil
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

from font_files import save_font

SANS_FAMILY = "daveruznotesSans"
LATIN_FAMILY = "daveruznotesLatin"
SANS_SOURCE_FAMILY = "Noto Sans CJK SC"

# Code points the Sans face keeps (inclusive ranges).
SANS_RANGES = (
    (0x0020, 0x007E),  # Basic Latin
    (0x00A0, 0x017F),  # Latin-1 Supplement, Latin Extended-A
    (0x2000, 0x206F),  # General Punctuation (the curly quotation marks)
    (0x20A0, 0x20BF),  # Currency Symbols
    (0x2100, 0x214F),  # Letterlike Symbols
    (0x2190, 0x21FF),  # Arrows
    (0x3000, 0x303F),  # CJK Symbols and Punctuation
    (0xFF00, 0xFFEF),  # Halfwidth and Fullwidth Forms
)


def rename(font, family, style):
    """Names the face `family` `style` everywhere a font system reads a family from."""
    postscript = "%s-%s" % (family, style.replace(" ", ""))
    full = family if style == "Regular" else "%s %s" % (family, style)
    name = font["name"]
    version = font["head"].fontRevision
    legacy_style = style if style in ("Regular", "Bold", "Italic", "Bold Italic") else "Regular"
    for name_id in (1, 2, 3, 4, 6, 16, 17, 18, 21, 22, 25):
        name.removeNames(nameID=name_id)
    strings = {
        1: family,
        2: legacy_style,
        3: "%.3f;%s" % (version, postscript),
        4: full,
        6: postscript,
    }
    for name_id, text in strings.items():
        name.setName(text, name_id, 3, 1, 0x409)
        name.setName(text, name_id, 1, 0, 0)
    if "CFF " in font:
        cff = font["CFF "].cff
        cff.fontNames = [postscript]
        top = cff.topDictIndex[0]
        for key, value in (("FamilyName", family), ("FullName", full)):
            if hasattr(top, key):
                setattr(top, key, value)


# Weights of the lowercase letters and the space in running Latin text (per 1000), by which
# the average character width of a face is taken.
LATIN_TEXT_WEIGHTS = {
    "a": 64, "b": 14, "c": 27, "d": 35, "e": 100, "f": 20, "g": 14, "h": 42, "i": 63, "j": 3,
    "k": 6, "l": 35, "m": 20, "n": 56, "o": 56, "p": 17, "q": 4, "r": 49, "s": 56, "t": 71,
    "u": 31, "v": 10, "w": 18, "x": 3, "y": 18, "z": 2, " ": 166,
}


def set_text_average_width(font):
    """Sets the face's average character width to that of running Latin text. The editor
    estimates the height of blocks it has not laid out yet from it; the CJK source's value
    (about a full em, from its ideographs) would double those estimates."""
    cmap = font.getBestCmap()
    metrics = font["hmtx"]
    total = 0
    for char, weight in LATIN_TEXT_WEIGHTS.items():
        glyph = cmap.get(ord(char))
        if glyph is None:
            return
        total += metrics[glyph][0] * weight
    font["OS/2"].xAvgCharWidth = int(round(total / 1000.0))


def save(font, out_path):
    save_font(font, out_path, ".body-font-", ".otf")


def open_sans_face(collection_path):
    collection = TTCollection(collection_path, lazy=True)
    for index, face in enumerate(collection.fonts):
        if face["name"].getDebugName(1) == SANS_SOURCE_FAMILY:
            return TTFont(collection_path, fontNumber=index, recalcTimestamp=False)
    raise SystemExit("%s holds no face of \"%s\"" % (collection_path, SANS_SOURCE_FAMILY))


def make_sans(source, out_path, style):
    font = open_sans_face(source)
    options = subset.Options()
    options.layout_features = ["*"]  # "pwid" and the other width features stay
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.hinting = True
    unicodes = [code for low, high in SANS_RANGES for code in range(low, high + 1)]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=unicodes)
    subsetter.subset(font)
    rename(font, SANS_FAMILY, style)
    set_text_average_width(font)
    save(font, out_path)


def make_latin(source, out_path, style):
    font = TTFont(source, recalcTimestamp=False)
    rename(font, LATIN_FAMILY, style)
    set_text_average_width(font)
    save(font, out_path)


def main(argv):
    if len(argv) not in (8, 10):
        sys.stderr.write(__doc__)
        return 2
    out_dir = argv[1]
    os.makedirs(out_dir, exist_ok=True)
    make_sans(argv[2], os.path.join(out_dir, SANS_FAMILY + "-Regular.otf"), "Regular")
    make_sans(argv[3], os.path.join(out_dir, SANS_FAMILY + "-Bold.otf"), "Bold")
    for source, style in zip(argv[4:8], ("Regular", "Bold", "Italic", "Bold Italic")):
        make_latin(source, os.path.join(out_dir, "%s-%s.otf" % (LATIN_FAMILY, style.replace(" ", ""))), style)
    if len(argv) == 10:
        shutil.copyfile(argv[8], os.path.join(out_dir, SANS_FAMILY + "-LICENSE.txt"))
        shutil.copyfile(argv[9], os.path.join(out_dir, LATIN_FAMILY + "-LICENSE.txt"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
