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


def copies():
    """Long matches at distances that take each copy path: 16-byte blocks,
    8-byte blocks, one repeated byte, a short repeating pattern, and the last
    distance again; 0 as content checksum."""
    b = Bits()
    b.put(0b001, 3).put(0, 4).put(0, 1).put(1, 1)  # literal width 8
    for c in b"0123456789abcdefghij":
        b.put(1, 1).put(c, 8)
    size = 20
    for dist, length in ((20, 36), (10, 10), (1, 30), (3, 20)):
        b.put(0b01, 2).gamma(3 + (dist >> 8)).put(dist & 255, 8).gamma(length)
        size += length + 4  # distances below 0x80 add 4
    b.put(0b01, 2).gamma(2).gamma(17)
    b.put(0, 12)
    return stream(size + 17, 0, b)


def descriptor(entries, end=b"\r\n", info=b"Welcome to Example Game.\r\nPress Next.", product=b"Example Game"):
    out = struct.pack("<I", len(info)) + info + product + end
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

# A descriptor marked as UTF-8 (the byte-order mark in front of the info
# text): 日本語 in the info text, Łódź in the product name and a path.
UTF8_MARK = b"\xef\xbb\xbf"
UTF8_ENTRIES = [
    (b"\\\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\\", (0x10, 1000, 0, 0, 0, 0x2010)),
    (b"\\\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\\\xc5\x81ukasz.txt", (0x21, 2000, 0, 4097, 4096, 0x2020)),
]
UTF8_PRODUCT = b"\xc5\x81\xc3\xb3d\xc5\xba"

RECORD_LINES = [
    b"KVT-Ver1.0", b"Example Game",
    b"C:\\Games\\Example\\example.exe",
    b"C:\\WINDOWS\\Start Menu\\Programs\\Example Game\\example.lnk",
    b"C:\\Games\\Example\\Uninstall.exe", b"C:\\Games\\Example\\Uninstall.inf",
    b"",
    b"C:\\WINDOWS\\Start Menu\\Programs\\Example Game", b"C:\\Games\\Example",
]

def version_info():
    """A VS_VERSIONINFO tree with a fixed part, two texts and a translation."""

    def pad(b):
        return b + b"\0" * (-len(b) % 4)

    def node(key, value=b"", vtype=0, children=(), value_length=None):
        head = struct.pack("<HHH", 0, 0, vtype) + (key + "\0").encode("utf-16-le")
        body = pad(pad(head) + value) + b"".join(pad(c) for c in children)
        length = value_length if value_length is not None else len(value)
        return struct.pack("<HH", len(body), length) + body[4:]

    def text(key, value):
        return node(key, (value + "\0").encode("utf-16-le"), 1, value_length=len(value) + 1)

    fixed = struct.pack("<13I", 0xFEEF04BD, 0x10000, 0x10000, 0, 0, 0, 0x3F, 0, 0x40004, 1, 0, 0, 0)
    table = node("040904B0", vtype=1, children=[text("FileVersion", "1.0.0.0"), text("Comments", "." * 200)])
    strings = node("StringFileInfo", vtype=1, children=[table])
    var = node("VarFileInfo", vtype=1, children=[node("Translation", struct.pack("<HH", 0x409, 1200))])
    return node("VS_VERSION_INFO", fixed, 0, [strings, var])


def pe_image():
    """A PE32 image with one section, .rsrc, that holds a version resource."""
    info = version_info()
    rva = 0x1000
    rsrc = (struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 16, 0x80000018)
            + struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 1, 0x80000030)
            + struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 0x409, 0x48)
            + struct.pack("<IIII", rva + 0x58, len(info), 0, 0)
            + info)
    raw = rsrc + b"\0" * (-len(rsrc) % 0x200)
    dos = b"MZ" + b"\0" * 58 + struct.pack("<I", 0x40)
    coff = b"PE\0\0" + struct.pack("<HHIIIHH", 0x14C, 1, 0, 0, 0, 0xE0, 0x102)
    optional = bytearray(0xE0)
    struct.pack_into("<H", optional, 0, 0x10B)
    struct.pack_into("<I", optional, 92, 16)  # data directories
    struct.pack_into("<II", optional, 96 + 16, rva, len(rsrc))  # the resource directory
    section = b".rsrc\0\0\0" + struct.pack("<IIIIIIHHI", len(rsrc), rva, len(raw), 0x200, 0, 0, 0, 0, 0x40000040)
    headers = dos + coff + bytes(optional) + section
    return headers + b"\0" * (0x200 - len(headers)) + raw


def package():
    """A package around pe_image(): a stored, an as-is, a JC-packed and an
    empty file, a directory and a remove entry; the descriptor stored."""
    out = pe_image() + b"\0"
    entries = [(b"\\old\\", (0x58, 0, 0, 0, 0, 0)), (b"\\data\\", (0x10, 1000, 0, 0, 0, 0x2010))]
    for path, flags, content, data in [
        (b"\\stored.txt", 0x120, b"stored content", record(b"stored content", 14)),
        (b"\\data\\asis.txt", 0x25, b"as is", b"as is"),
        (b"\\abc.txt", 0x20, b"abcabcabc", record(abc(), 9)),
        (b"\\empty.txt", 0x21, b"", b""),
    ]:
        entries.append((path, (flags, 2000, len(content), len(out), len(out) + len(data) - 1, 0x2020)))
        out += data
    descriptor_bytes = descriptor(entries)
    descriptor_record = record(descriptor_bytes, len(descriptor_bytes))
    return out + descriptor_record + struct.pack("<I", len(descriptor_record))


def pe_package(extra, table, pe32plus=False):
    """A PE head of 300 + extra bytes, a descriptor record and its trailer;
    with a table: zero padding to a multiple of 8 and a certificate table
    of that many bytes, named by the security directory."""
    f = bytearray(300 + extra)
    f[0:2] = b"MZ"
    struct.pack_into("<I", f, 0x3C, 0x80)
    f[0x80:0x84] = b"PE\0\0"
    f[0x80 + 20] = 240 if pe32plus else 224
    struct.pack_into("<H", f, 0x98, 0x20B if pe32plus else 0x10B)
    struct.pack_into("<I", f, 0x98 + (108 if pe32plus else 92), 16)
    rec = b"pack" + struct.pack("<I", 20) + bytes(8) + b"Z" * 20
    f += rec + struct.pack("<I", len(rec))
    if table:
        f += bytes(-len(f) % 8)
        struct.pack_into("<II", f, 0x98 + (112 if pe32plus else 96) + 32, len(f), table)
        f += b"0" * table
    return bytes(f)


SEEDS = {
    "unpack": {
        "abc_stream": abc(),
        "abc_record": record(abc(), 9),
        "stored_record": record(b"stored content", 14),
        "every_code_stream": every_code(),
        "every_code_record": record(every_code(), 276),
    },
    "package": {"small": package()},
    "pe": {"version_resource": pe_image()},
    "jc_diff": {
        "abc_stream": abc(),
        "every_code_stream": every_code(),
        "copies_stream": copies(),
    },
    "descriptor": {
        "crlf": descriptor(ENTRIES),
        "lf": descriptor(ENTRIES, b"\n"),
        "nul": descriptor(ENTRIES, b"\0"),
        "cut_short": descriptor(ENTRIES)[:-10],
        "record_crlf": b"".join(line + b"\r\n" for line in RECORD_LINES),
        "record_lf_spaces": b"KVT-Ver1.0\nExample Game\n"
        + b"".join(b"  " + line + b" \n" for line in RECORD_LINES[2:]),
        "utf8": descriptor(UTF8_ENTRIES, info=UTF8_MARK + b"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", product=UTF8_PRODUCT),
        # Marked, but a path holds code page 1252's é: refused as a whole.
        "utf8_bad_path": descriptor(
            ENTRIES[:2] + [(b"\\caf\xe9.txt", (0x21, 0, 0, 4097, 4096, 0x2020))], info=UTF8_MARK + b"i"
        ),
        # Marked, a surrogate (ED A0 80) in the product name.
        "utf8_surrogate": descriptor(ENTRIES, info=UTF8_MARK, product=b"P\xed\xa0\x80"),
        "record_utf8": UTF8_MARK
        + b"KVT-Ver1.0\r\n"
        + UTF8_PRODUCT
        + b"\r\nC:\\\xc5\x81\\a.txt\r\nC:\\\xc5\x82\\A.TXT\r\n\r\nC:\\\xc5\x81\r\n",
    },
    "package_end": {
        "unsigned": pe_package(0, 0),
        "signed": pe_package(4, 64),
        "signed_padded": pe_package(1, 64),
        "signed_pe32plus": pe_package(2, 40, True),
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
