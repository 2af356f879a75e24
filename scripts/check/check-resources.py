#!/usr/bin/env python3
"""Checks the resources of the launcher's file (a PE image): the icon group
with 16x16, 32x32 and 48x48 images of 16 colours, one VS_VERSIONINFO with
ID 1 in German / code page 1252 (block 040704E4) carrying the entries the
package fills in, and the manifest (ID 1) with the Common-Controls 6
dependency. Every program's manifest must also declare the Windows versions
it was made for (Vista to 10/11), per-monitor DPI awareness (with the older
systems' dpiAware fallback) and the one execution level it runs at: the
launcher of a machine package (and the bare launcher) asks for administrator
rights, the launcher of a user or either package, the setup program and the
uninstaller run as the person who starts them (the setup program and the
uninstaller ask for the rights themselves when a machine installation needs
them). A user or either package holds "requireAdministrator" nowhere. Prints
one line per problem; exit code 1 if there is any.

Usage: check-resources.py FILE [ARCH] [PROGRAM] [SCOPE]
  ARCH: the launcher manifest's expected processorArchitecture, default X86;
  PROGRAM: launcher (default, every check), setup or uninstaller (the
  manifest's compatibility and execution level blocks only);
  SCOPE: for a launcher, the scope of the package FILE is (machine, the
  default, user or either)"""
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def sections(data):
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0':
        raise ValueError('not a PE file')
    count, opt_size = struct.unpack_from('<H', data, pe + 6)[0], struct.unpack_from('<H', data, pe + 20)[0]
    opt = pe + 24
    magic = struct.unpack_from('<H', data, opt)[0]
    dirs = opt + (96 if magic == 0x10B else 112)
    rsrc_rva = struct.unpack_from('<I', data, dirs + 2 * 8)[0]
    table = opt + opt_size
    out = []
    for i in range(count):
        s = table + 40 * i
        vsize, va, rsize, rptr = struct.unpack_from('<IIII', data, s + 8)
        out.append((va, max(vsize, rsize), rptr))
    return rsrc_rva, out


def resources(data):
    """{(type, id): [(lang, bytes)]} of the resource tree's id entries."""
    rsrc_rva, secs = sections(data)

    def offset(rva):
        for va, size, ptr in secs:
            if va <= rva < va + size:
                return rva - va + ptr
        raise ValueError('rva outside the sections')

    base = offset(rsrc_rva)

    def entries(off):
        named, ids = struct.unpack_from('<HH', data, base + off + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from('<II', data, base + off + 16 + 8 * i)
            yield name, target

    found = {}
    for rtype, t in entries(0):
        for rid, r in entries(t & 0x7FFFFFFF):
            for lang, leaf in entries(r & 0x7FFFFFFF):
                rva, size = struct.unpack_from('<II', data, base + leaf)
                o = offset(rva)
                found.setdefault((rtype, rid), []).append((lang, data[o:o + size]))
    return found


def version_strings(blob):
    """(block name, {key: value}) of the first StringTable, and the fixed info."""
    def node(off):
        length, value_len, kind = struct.unpack_from('<HHH', blob, off)
        end = blob.index(b'\0\0', off + 6)
        while (end - off - 6) % 2:
            end = blob.index(b'\0\0', end + 1)
        key = blob[off + 6:end].decode('utf-16-le')
        value_off = (end + 2 + 3) & ~3
        return length, value_len, kind, key, value_off

    length, value_len, _, key, value_off = node(0)
    if key != 'VS_VERSION_INFO':
        raise ValueError('no VS_VERSION_INFO')
    fixed = struct.unpack_from('<13I', blob, value_off)
    off = (value_off + value_len + 3) & ~3
    table, strings = None, {}
    while off < length:
        clen, _, _, ckey, cval = node(off)
        if ckey == 'StringFileInfo':
            tlen, _, _, table, toff = node(cval)
            sub = toff
            while sub < cval + tlen:
                slen, svlen, _, skey, sval = node(sub)
                strings[skey] = blob[sval:sval + 2 * svlen].decode('utf-16-le').rstrip('\0')
                sub = (sub + slen + 3) & ~3
        off = (off + clen + 3) & ~3
    return table, strings, fixed


SUPPORTED_OS = {
    'Windows Vista': '{e2011457-1546-43c5-a5fe-008deee3d3f0}',
    'Windows 7': '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}',
    'Windows 8': '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}',
    'Windows 8.1': '{1f676c76-80e1-4239-95bb-83d0f6d0da78}',
    'Windows 10/11': '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}',
}


DPI_SETTINGS = (
    ('{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness', 'PerMonitorV2'),
    ('{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware', 'true'),
)


def check_dpi_awareness(root):
    """The programs lay their windows out for the monitor's DPI; without the
    declaration the system scales them as bitmaps (blurred), and Windows
    before 10 1607 reads only dpiAware. Each setting once, inside
    application/windowsSettings (asm.v3), where the system looks for it."""
    v3 = '{urn:schemas-microsoft-com:asm.v3}'
    settings = root.findall(f'{v3}application/{v3}windowsSettings')
    problems = []
    for tag, want in DPI_SETTINGS:
        name = tag.split('}')[1]
        found = [e for s in settings for e in s.findall(tag)]
        if len(found) != 1:
            problems.append(f'{len(found)} {name} elements in application/windowsSettings, want 1')
        elif (found[0].text or '').strip() != want:
            problems.append(f'{name} is "{(found[0].text or "").strip()}", want "{want}"')
    return problems


def check_manifest_blocks(text, level):
    """The compatibility block and the one execution level, in a trustInfo
    block (a program without one is left to the system's guess: a name with
    "setup" or "install" in it asks for administrator rights, and a program
    without them may land in a per-user virtual store)."""
    import xml.etree.ElementTree as ET
    problems = []
    try:
        root = ET.fromstring(text.encode('utf-8'))
    except ET.ParseError as e:
        return [f'manifest is not well-formed XML: {e}']
    v1 = '{urn:schemas-microsoft-com:compatibility.v1}'
    ids = {os_.get('Id', '').lower()
           for compat in root.findall(f'{v1}compatibility')
           for os_ in compat.iterfind(f'{v1}application/{v1}supportedOS')}
    for name, guid in SUPPORTED_OS.items():
        if guid not in ids:
            problems.append(f'manifest compatibility block lacks {name} ({guid})')
    problems += check_dpi_awareness(root)
    levels = [e for e in root.iter() if e.tag.endswith('}requestedExecutionLevel')]
    if len(levels) != 1:
        problems.append(f'{len(levels)} requestedExecutionLevel elements, want 1')
    elif (levels[0].get('level'), levels[0].get('uiAccess')) != (level, 'false'):
        problems.append(f'requestedExecutionLevel is not level="{level}" uiAccess="false"')
    elif not any(e.tag == '{urn:schemas-microsoft-com:asm.v3}trustInfo' for e in root):
        problems.append('requestedExecutionLevel outside a trustInfo block (asm.v3)')
    return problems


def manifest_text(res, problems):
    manifests = res.get((RT_MANIFEST, 1), [])
    if len(manifests) != 1:
        problems.append('want one manifest, ID 1')
        return None
    return manifests[0][1].decode('utf-8', 'replace')


def check(path, arch, program='launcher', scope='machine'):
    data = open(path, 'rb').read()
    res = resources(data)
    problems = []
    if program != 'launcher':
        text = manifest_text(res, problems)
        if text is not None:
            problems += check_manifest_blocks(text, 'asInvoker')
        return problems
    if scope not in ('machine', 'user', 'either'):
        return [f'unknown scope {scope}']
    if scope != 'machine' and b'requireAdministrator' in data:
        problems.append(f'a {scope} package holds "requireAdministrator"')

    groups = [b for k, v in res.items() if k[0] == RT_GROUP_ICON for _, b in v]
    if len(groups) != 1:
        problems.append(f'{len(groups)} icon groups, want 1')
    else:
        g = groups[0]
        count = struct.unpack_from('<H', g, 4)[0]
        images = [struct.unpack_from('<BBBBHHIH', g, 6 + 14 * i) for i in range(count)]
        sizes = sorted((w, h, bits) for w, h, _, _, _, bits, _, _ in images)
        if sizes != [(16, 16, 4), (32, 32, 4), (48, 48, 4)]:
            problems.append(f'icon images {sizes}, want 16, 32 and 48 pixels at 4 bits')

    versions = res.get((RT_VERSION, 1), [])
    if len([k for k in res if k[0] == RT_VERSION]) != 1 or len(versions) != 1:
        problems.append('want exactly one version resource, ID 1')
    else:
        lang, blob = versions[0]
        table, strings, fixed = version_strings(blob)
        if lang != 0x0407:
            problems.append(f'version resource language {lang:#06x}, want 0x0407')
        if table != '040704E4':
            problems.append(f'string table {table}, want 040704E4')
        if fixed[0] != 0xFEEF04BD:
            problems.append('no VS_FIXEDFILEINFO')
        else:
            ms, ls = fixed[2], fixed[3]
            text = f'{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}'
            if strings.get('FileVersion') != text:
                problems.append(f'FileVersion "{strings.get("FileVersion")}" differs from {text}')
            if fixed[4] or fixed[5]:
                problems.append('product version is not 0.0.0.0')
            if not fixed[7] & 0x20:
                problems.append('VS_FF_SPECIALBUILD not set')
        for key in ('Comments', 'SpecialBuild', 'InternalName', 'OriginalFilename',
                    'LegalCopyright'):
            if not strings.get(key):
                problems.append(f'version entry {key} missing or empty')
        # The builder fills these four for every package (the name and the
        # description from the product unless given); in the bare launcher
        # they are present as placeholders that reserve the room.
        for key in ('ProductName', 'ProductVersion', 'CompanyName', 'FileDescription'):
            if key not in strings:
                problems.append(f'version entry {key} missing')

    text = manifest_text(res, problems)
    if text is not None:
        problems += check_manifest_blocks(text, 'requireAdministrator' if scope == 'machine' else 'asInvoker')
        for want in ('version="1.0.0.0"', f'processorArchitecture="{arch}"',
                     'name="CompanyName.ProductName.YourApp"', 'type="win32"',
                     '<description>Your application description here.</description>',
                     'name="Microsoft.Windows.Common-Controls"', 'version="6.0.0.0"',
                     'publicKeyToken="6595b64144ccf1df"', 'language="*"'):
            if want not in text:
                problems.append(f'manifest lacks {want}')
    return problems


if __name__ == '__main__':
    file = sys.argv[1]
    problems = check(file, sys.argv[2] if len(sys.argv) > 2 else 'X86',
                     sys.argv[3] if len(sys.argv) > 3 else 'launcher',
                     sys.argv[4] if len(sys.argv) > 4 else 'machine')
    for p in problems:
        print(f'{file}: {p}')
    sys.exit(1 if problems else 0)
