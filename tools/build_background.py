#!/usr/bin/env python3
"""Writes "Background.bmp": the overlay wallpaper's desktop picture, all in the key colour
RGB(16, 0, 16), so that the stretched picture makes the whole desktop a keyed area."""
import argparse
import struct

KEY_COLOUR = (16, 0, 16)


def background_bitmap(width=16, height=16, colour=KEY_COLOUR):
    """A 24-bit bottom-up BMP of one colour."""
    red, green, blue = colour
    row = bytes((blue, green, red)) * width
    row += b"\0" * (-len(row) % 4)
    pixels = row * height
    header_size = 14 + 40
    file_header = struct.pack("<2sIHHI", b"BM", header_size + len(pixels), 0, 0, header_size)
    info_header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return file_header + info_header + pixels


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True)
    arguments = parser.parse_args()
    with open(arguments.out, "wb") as out:
        out.write(background_bitmap())


if __name__ == "__main__":
    main()
