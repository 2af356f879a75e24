#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/. Deterministic:
running it again gives the same files."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


class Bits:
    """JC bit data: bits fill 32-bit words from bit 31 down."""

    def __init__(self):
        self.bits = []

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.bits.append((value >> i) & 1)
        return self

    def gamma(self, v):
        top = v.bit_length() - 1
        for i in range(top - 1, -1, -1):
            self.put((v >> i) & 1, 1).put(1 if i > 0 else 0, 1)
        return self

    def words(self):
        b = self.bits + [0] * (-len(self.bits) % 32)
        out = b""
        for i in range(0, len(b), 32):
            w = 0
            for bit in b[i:i + 32]:
                w = (w << 1) | bit
            out += struct.pack("<I", w)
        return out


def stream(size, checksum, bits):
    return b"JC" + struct.pack("<II", size, checksum) + bits.words()


def record(packed, unpacked):
    return b"pack" + struct.pack("<III", len(packed), unpacked, zlib.crc32(packed)) + packed


def every_code():
    """A stream that uses every code once; 0 as content checksum."""
    b = Bits()
    b.put(0b001, 3).put(0, 4).put(0, 1).put(0, 1).put(0x60, 8)  # literal width 7, base 0x60
    for c in b"abc":
        b.put(1, 1).put(c - 0x60, 7)
    b.put(0b001, 3).put(0, 4).put(0, 1).put(1, 1)  # literal width 8
    b.put(1, 1).put(ord("d"), 8)
    b.put(0b001, 3).put(0, 4).put(1, 1)  # one raw block
    for i in range(256):
        b.put(i, 8)
    b.put(0, 1)
    b.put(0b001, 3).put(1, 4)  # zero byte
    b.put(0b001, 3).put(4, 4)  # one byte from distance 3
    b.put(0b000, 3).put(5, 7).put(3, 2)  # 5 bytes from distance 5
    b.put(0b01, 2).gamma(2).gamma(3)  # 3 bytes from the last distance
    b.put(0b000, 3).put(0, 7).put(1, 2).put(4, 4)  # index width 4
    b.put(0b01, 2).gamma(3 + (100 >> 4)).put(100 & 15, 4).gamma(2)  # distance 100, 2 + 4 bytes
    b.put(0, 12)  # end code
    size = 3 + 1 + 256 + 1 + 1 + 5 + 3 + 6
    return stream(size, 0, b)


def abc():
    b = Bits()
    b.put(0b001, 3).put(0, 4).put(0, 1).put(1, 1)
    for c in b"abc":
        b.put(1, 1).put(c, 8)
    b.put(0b000, 3).put(3, 7).put(3, 2)
    b.put(0b001, 3).put(4, 4)
    b.put(0, 12)
    return stream(9, 0xE0ECECE3, b)


def descriptor(entries, end=b"\r\n"):
    info = b"Welcome to Example Game." + b"\r\n" + b"Press Next."
    out = struct.pack("<I", len(info)) + info + b"Example Game" + end
    for path, words in entries:
        out += path + end + struct.pack("<6I", *words)
    return out


ENTRIES = [
    (b"\\old\\", (0x58, 0, 0, 0, 0, 0)),
    (b"\\data\\", (0x10, 1000, 0, 0, 0, 0x2010)),
    (b"\\example.exe", (0x120, 2000, 9, 4097, 4134, 0x2020)),
    (b"\\data\\level1.dat", (0x24, 3000, 5, 4135, 4155, 0x2020)),
    (b"\\empty.txt", (0x21, 4000, 0, 4156, 4155, 0x2020)),
]

RECORD_LINES = [
    b"KVT-Ver1.0", b"Example Game",
    b"C:\\Games\\Example\\example.exe",
    b"C:\\WINDOWS\\Start Menu\\Programs\\Example Game\\example.lnk",
    b"C:\\Games\\Example\\Uninstall.exe", b"C:\\Games\\Example\\Uninstall.inf",
    b"",
    b"C:\\WINDOWS\\Start Menu\\Programs\\Example Game", b"C:\\Games\\Example",
]

SEEDS = {
    "unpack": {
        "abc_stream": abc(),
        "abc_record": record(abc(), 9),
        "stored_record": record(b"stored content", 14),
        "every_code_stream": every_code(),
        "every_code_record": record(every_code(), 276),
    },
    "descriptor": {
        "crlf": descriptor(ENTRIES),
        "lf": descriptor(ENTRIES, b"\n"),
        "nul": descriptor(ENTRIES, b"\0"),
        "cut_short": descriptor(ENTRIES)[:-10],
        "record_crlf": b"".join(line + b"\r\n" for line in RECORD_LINES),
        "record_lf_spaces": b"KVT-Ver1.0\nExample Game\n"
        + b"".join(b"  " + line + b" \n" for line in RECORD_LINES[2:]),
    },
}


def main():
    for target, seeds in SEEDS.items():
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
