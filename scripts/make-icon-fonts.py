#!/usr/bin/env python3
"""Makes the two static faces of the icon font from the variable Material Symbols Outlined font.

Qt 6.4 cannot set the font's FILL axis, so the application draws outlined icons with one face
and filled icons with another:
  MaterialSymbolsOutlined.ttf        family "Material Symbols Outlined", FILL 0
  MaterialSymbolsOutlinedFilled.ttf  family "Material Symbols Outlined Filled", FILL 1
Both are pinned at weight 400, grade 0 and optical size 24 where the source has those axes.

Usage: make-icon-fonts.py SOURCE.woff2 OUT_DIR
Needs fontTools and, for WOFF2 input, brotli (Debian: python3-fonttools, python3-brotli).
"""
import os
import sys

from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

from font_files import save_font

FACES = (
    # file name, family, PostScript name, FILL
    ("MaterialSymbolsOutlined.ttf", "Material Symbols Outlined", "MaterialSymbolsOutlined-Regular", 0.0),
    ("MaterialSymbolsOutlinedFilled.ttf", "Material Symbols Outlined Filled",
     "MaterialSymbolsOutlinedFilled-Regular", 1.0),
)

# Axis values besides FILL; an axis the source lacks is skipped, a value outside its range is clamped.
PINNED = {"wght": 400.0, "GRAD": 0.0, "opsz": 24.0}

# Code points the application draws that this release of the font files under another code
# point: each is added to the character map as a second code point of the named glyph.
ALIASES = {
    0xEF87: "article",
}


def axis_location(font, fill):
    location = {}
    for axis in font["fvar"].axes:
        wanted = fill if axis.axisTag == "FILL" else PINNED.get(axis.axisTag, axis.defaultValue)
        location[axis.axisTag] = min(max(wanted, axis.minValue), axis.maxValue)
    return location


def rename(font, family, postscript):
    name = font["name"]
    version = font["head"].fontRevision
    for name_id in (16, 17, 21, 22, 25):
        name.removeNames(nameID=name_id)
    strings = {
        1: family,
        2: "Regular",
        3: "%.3f;%s" % (version, postscript),
        4: family,
        6: postscript,
    }
    for name_id, text in strings.items():
        name.removeNames(nameID=name_id)
        name.setName(text, name_id, 3, 1, 0x409)
        name.setName(text, name_id, 1, 0, 0)


def remap_characters(font, filled):
    """Adds the aliases and, in the filled face, points every code point at its ".fill" glyph
    so the face is filled without relying on the shaper applying the substitution."""
    glyphs = set(font.getGlyphOrder())
    for table in font["cmap"].tables:
        if not table.isUnicode():
            continue
        for code, glyph in ALIASES.items():
            if glyph in glyphs and code not in table.cmap:
                table.cmap[code] = glyph
        if filled:
            for code, glyph in list(table.cmap.items()):
                if glyph + ".fill" in glyphs:
                    table.cmap[code] = glyph + ".fill"


def make_face(source, out_path, family, postscript, fill):
    font = TTFont(source, recalcTimestamp=False)
    if "fvar" in font:
        font = instancer.instantiateVariableFont(font, axis_location(font, fill))
    elif fill:
        raise SystemExit("%s has no FILL axis: cannot make the filled face" % source)
    font.flavor = None
    rename(font, family, postscript)
    remap_characters(font, filled=fill > 0)
    save_font(font, out_path, ".icon-font-", ".ttf")


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    source, out_dir = argv[1], argv[2]
    os.makedirs(out_dir, exist_ok=True)
    for file_name, family, postscript, fill in FACES:
        make_face(source, os.path.join(out_dir, file_name), family, postscript, fill)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
