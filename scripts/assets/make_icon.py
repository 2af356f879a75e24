#!/usr/bin/env python3
"""Draws the uninstaller's icon: a waste bin with a lid, as a 16x16 and a
32x32 image of 256 colours. Deterministic: the same script always writes the
same bytes, so the committed uninstaller.ico can be regenerated and compared.

    python3 scripts/assets/make_icon.py uninstaller/uninstaller.ico
"""
import struct
import sys


# The colours the drawing uses, as (red, green, blue). Index 0 is black,
# the colour under the transparent pixels. The palette holds these and
# zeros after them: the image stays a 256-colour one, and the unused
# entries cost next to nothing once the program is packed.
COLOURS = [
    (0, 0, 0),
    (51, 51, 51),     # outline
    (153, 153, 204),  # body
    (204, 204, 255),  # light side
    (102, 102, 153),  # lid and ribs
    (255, 0, 0),      # cross
]


def palette():
    """The colours used, then black up to 256 entries."""
    return COLOURS + [(0, 0, 0)] * (256 - len(COLOURS))


OUTLINE = 1
BODY = 2
LIGHT = 3
LID = 4
RIB = 4
CROSS = 5


def draw(size):
    """Rows top to bottom; None marks a transparent pixel."""
    s = size / 32.0
    px = [[None] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), max(int(y1 * s), int(y0 * s) + 1)):
            for x in range(int(x0 * s), max(int(x1 * s), int(x0 * s) + 1)):
                if 0 <= x < size and 0 <= y < size:
                    px[y][x] = colour

    # Handle and lid.
    rect(12, 3, 20, 5, OUTLINE)
    rect(13, 4, 19, 6, LID)
    rect(5, 6, 27, 10, OUTLINE)
    rect(6, 7, 26, 9, LID)
    # Body, narrower at the bottom.
    for y in range(10, 30):
        inset = (y - 10) // 7
        rect(7 + inset, y, 25 - inset, y + 1, OUTLINE)
        rect(8 + inset, y, 24 - inset, y + 1, BODY)
        rect(9 + inset, y, 11 + inset, y + 1, LIGHT)
    rect(8, 29, 24, 30, OUTLINE)
    # Ribs.
    for x in (14, 18, 22):
        rect(x, 12, x + 1, 27, RIB)
    # A red cross over the lower right: "remove".
    for i in range(11):
        rect(19 + i, 19 + i, 21 + i, 20 + i, CROSS)
        rect(29 - i, 19 + i, 31 - i, 20 + i, CROSS)
    return px


def image(size):
    """One icon image: BITMAPINFOHEADER, palette, colour rows, mask rows."""
    px = draw(size)
    colour_stride = (size + 3) & ~3
    mask_stride = ((size + 31) // 32) * 4
    colour = bytearray()
    mask = bytearray()
    for row in reversed(px):  # bottom-up
        colour += bytes(0 if p is None else p for p in row)
        colour += bytes(colour_stride - size)
        bits = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 8, 0,
                         len(colour) + len(mask), 0, 0, 256, 0)
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette())
    return header + pal + bytes(colour) + bytes(mask)


def icon(sizes):
    images = [image(n) for n in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(sizes, images):
        # Width/height 0 would mean 256; colour count 0 means 256 colours.
        out += struct.pack('<BBBBHHII', n, n, 0, 0, 1, 8, len(data), offset)
        offset += len(data)
    return out + b''.join(images)


if __name__ == '__main__':
    with open(sys.argv[1] if len(sys.argv) > 1 else 'uninstaller.ico', 'wb') as f:
        f.write(icon([16, 32]))
