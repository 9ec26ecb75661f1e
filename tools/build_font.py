#!/usr/bin/python3
"""Rasterises a TrueType font into an "fnt0" bitmap font: header, glyph records, kerning pairs
and the glyph atlas as an embedded uncompressed 32-bit TGA.

    build_font.py --ttf DejaVuSans.ttf --codepage cp1252 --out NewFont.fnt
Glyphs are the code page's bytes 32 to 126 and 192 to 255, stored as version "0" (one ANSI byte
per code); kerning pairs carry UTF-16 code units, as every version does.
"""

import argparse
import struct

from PIL import Image, ImageDraw, ImageFont

CODES = list(range(32, 127)) + list(range(192, 256))
ATLAS_SIDE = 512
PADDING = 1  # empty pixels around each glyph, so linear filtering does not bleed


def characters(codepage):
    return [(code, bytes([code]).decode(codepage)) for code in CODES]


def glyph_records(font, chars):
    """Places every glyph in the atlas row by row; returns the records and the atlas image."""
    atlas = Image.new("L", (ATLAS_SIDE, ATLAS_SIDE), 0)
    draw = ImageDraw.Draw(atlas)
    ascent, descent = font.getmetrics()
    x = y = PADDING
    records = []
    for code, char in chars:
        left, top, right, bottom = font.getbbox(char)
        width, height = max(right - left, 0), max(bottom - top, 0)
        if x + width + PADDING > ATLAS_SIDE:
            x, y = PADDING, y + ascent + descent + PADDING
        if y + height + PADDING > ATLAS_SIDE:
            raise ValueError("glyphs do not fit a %d-pixel atlas" % ATLAS_SIDE)
        # Drawing at (x - left, y - top) puts the glyph's ink box at (x, y).
        draw.text((x - left, y - top), char, font=font, fill=255)
        records.append(struct.pack("<I7i", code, left, top, x, y, width, height, round(font.getlength(char))))
        x += width + PADDING
    return records, atlas


def kerning_pairs(font, chars):
    """Pairs whose laid-out width differs from the sum of their advances, in whole pixels."""
    length = {char: font.getlength(char) for _, char in chars}
    pairs = []
    for _, first in chars:
        for _, second in chars:
            amount = round(font.getlength(first + second) - length[first] - length[second])
            if amount:
                pairs.append(struct.pack("<HHi", ord(first), ord(second), amount))
    return pairs


def tga(coverage):
    """Uncompressed 32-bit TGA, top row first: white texels with the coverage as alpha."""
    width, height = coverage.size
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    alpha = coverage.tobytes()
    pixels = bytearray(b"\xff" * (width * height * 4))
    pixels[3::4] = alpha
    return header + bytes(pixels)


def build(ttf, size, codepage):
    font = ImageFont.truetype(ttf, size)
    chars = characters(codepage)
    records, atlas = glyph_records(font, chars)
    pairs = kerning_pairs(font, chars)
    image = tga(atlas)
    ascent, descent = font.getmetrics()
    header = b"fnt0" + b"0" + b"\0" * 3 + struct.pack("<6i", ascent + descent, ATLAS_SIDE, ATLAS_SIDE, len(image),
                                                    len(records), len(pairs))
    return header + b"".join(records) + b"".join(pairs) + image, len(records), len(pairs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ttf", required=True)
    parser.add_argument("--size", type=int, default=36)
    parser.add_argument("--codepage", required=True, help="cp1252 for Latin, cp1251 for Cyrillic")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    data, glyphs, pairs = build(args.ttf, args.size, args.codepage)
    with open(args.out, "wb") as out:
        out.write(data)
    print("%s: %d bytes, %d glyphs, %d kerning pairs" % (args.out, len(data), glyphs, pairs))


if __name__ == "__main__":
    main()
