#!/usr/bin/env python3
"""Writes launcher/launcher.ico: the package icon in 16x16, 32x32 and 48x48,
16 colours each. Deterministic: the same file every run, so the committed
icon can be regenerated and compared.

The picture is a cardboard box with a blue arrow pointing into it, drawn on
a 48-unit grid and scaled down, so all three sizes show the same shape."""
import struct
import sys

# The standard 16-colour palette (index: (r, g, b)).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, OLIVE, GREY, YELLOW, BLUE, WHITE, NAVY = 0, 3, 8, 11, 12, 15, 4
CLEAR = None


def colour_at(x, y):
    """Colour of the 48-grid point (x, y), y downwards; CLEAR outside."""
    # Arrow: shaft and head above and into the open box.
    if 20 <= x < 28 and 2 <= y < 18:
        return NAVY if x in (20, 27) else BLUE
    if 10 <= y < 24:
        half = 24 - y  # the head narrows towards y = 24
        if 24 - half <= x < 24 + half and y >= 16:
            edge = x in (24 - half, 24 + half - 1) or y == 23
            return NAVY if edge else BLUE
    # Box: top face (lighter), front face, outline.
    if 8 <= x < 42 and 22 <= y < 30:
        if y == 22 or x in (8, 41):
            return BLACK
        return YELLOW
    if 8 <= x < 42 and 30 <= y < 46:
        if y in (30, 45) or x in (8, 41):
            return BLACK
        if 22 <= x < 28 and y < 38:
            return WHITE  # the label
        return OLIVE
    if 42 <= x < 45 and 24 <= y < 44:
        return GREY  # shadow
    return CLEAR


def image(size):
    """BITMAPINFOHEADER, palette, 4-bit XOR rows and AND mask, bottom-up."""
    scale = 48 / size
    pixels = [[colour_at(int((x + 0.5) * scale), int((y + 0.5) * scale))
               for x in range(size)] for y in range(size)]
    xor_row = (size // 2 + 3) & ~3
    and_row = ((size + 31) // 32) * 4
    xor, mask = bytearray(), bytearray()
    for y in reversed(range(size)):
        row = bytearray(xor_row)
        bits = bytearray(and_row)
        for x in range(size):
            c = pixels[y][x]
            if c is None:
                bits[x // 8] |= 0x80 >> (x % 8)
                c = 0
            row[x // 2] |= c << (4 if x % 2 == 0 else 0)
        xor += row
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0,
                         len(xor) + len(mask), 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(xor) + bytes(mask)


def main(path):
    sizes = (16, 32, 48)
    images = [image(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'launcher/launcher.ico')
