#!/usr/bin/env python3
"""Makes the OSD symbol font "qov-osd-symbols" and writes it as C++ bytes.

Symbol n (1..31) sits at U+E000 + n. Each glyph is a frame with the bits of
n drawn as filled cells, so every symbol has its own distinct shape. The
build is reproducible: the font's dates are fixed.

Usage: osd_font_gen.py OUTPUT.inc
"""
import io
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

FAMILY = "qov-osd-symbols"
UPM = 1000
ADVANCE = 800
SYMBOLS = range(1, 32)


def rect(pen, x0, y0, x1, y1, clockwise=True):
    # TrueType fills clockwise contours; a counter-clockwise one cuts a hole.
    corners = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
    if not clockwise:
        corners = [corners[0]] + corners[:0:-1]
    pen.moveTo(corners[0])
    for c in corners[1:]:
        pen.lineTo(c)
    pen.closePath()


def hole(pen, x0, y0, x1, y1):
    rect(pen, x0, y0, x1, y1, clockwise=False)


def symbol_glyph(n):
    pen = TTGlyphPen(None)
    rect(pen, 50, -50, 750, 750)
    hole(pen, 110, 10, 690, 690)
    # Five cells from bottom to top, one per bit of n.
    for bit in range(5):
        if n & (1 << bit):
            y0 = 40 + bit * 128
            rect(pen, 160, y0, 640, y0 + 100)
    return pen.glyph()


def empty_glyph():
    return TTGlyphPen(None).glyph()


def build():
    names = [".notdef", "space"] + ["sym%02d" % n for n in SYMBOLS]
    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(names)
    cmap = {0x20: "space"}
    cmap.update({0xE000 + n: "sym%02d" % n for n in SYMBOLS})
    fb.setupCharacterMap(cmap)
    glyphs = {".notdef": empty_glyph(), "space": empty_glyph()}
    glyphs.update({"sym%02d" % n: symbol_glyph(n) for n in SYMBOLS})
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({name: (ADVANCE, 0) for name in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": FAMILY, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    fb.font["head"].created = 0
    fb.font["head"].modified = 0
    out = io.BytesIO()
    fb.save(out)
    return out.getvalue()


def main():
    data = build()
    lines = ["// Made by osd_font_gen.py at build time: the OSD symbol font.\n"]
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",\n")
    with open(sys.argv[1], "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
