#!/usr/bin/env python3
"""Differential check of the package reader: structurally mutated game packages, installed by
our installer and unpacked by other tools, compared tree against tree.

    zip-differential.py [--count N] [--first I] [--seed S] [--jobs J] [--out DIR] [--installer PATH]

Every package starts from a valid game package (a few shapes that real packers write) and gets
one to three structural mutations: header fields, flags, sizes, CRCs, methods, host systems and
modes, names, extra fields (Unicode path, ZIP64), duplicated, dropped or reordered records,
bytes between entries, end-record fields, disk numbers, trailing bytes and comments. Each
package is then read by

    ours         InstallPackageOnce (the real installer, into a fresh folder)
    python       Python's zipfile (a link is a Unix-host entry whose mode says link; a name without
                 the UTF-8 flag read as UTF-8 where its bytes are, as the others read it, rather
                 than as code page 437; an Info-ZIP Unicode path field whose CRC is the stored
                 name's names an unflagged entry, as unzip, bsdtar and 7z take it, where zipfile
                 ignores it)
    unzip        unzip -o, from the file
    bsdtar       bsdtar -xf <file>
    bsdtar-pipe  bsdtar -xf - from a pipe, as a streaming reader; compared on names and data only

and every two readers that succeed are compared: paths, types, file data and link targets
(protected player folders and our receipt left out). One reading must decide a package, so a
package that ours installs while any two succeeding readers (ours included) disagree is a
finding; so is a crash of the installer. Findings are saved in <out>/findings as
<seed>-<index>.zip with <seed>-<index>.txt holding a one-line reason. Packages that ours refuses
while every other reader succeeds and agrees are kept apart, as possible false refusals, in
<out>/refused-agreed (a few per kind). <out>/results.jsonl holds one line per package.

The same seed makes the same packages; the exit status is 1 when there is a finding.
"""
import argparse
import hashlib
import json
import os
import random
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unicodedata
import zipfile
import zlib
from collections import Counter, defaultdict
from multiprocessing import Pool
from pathlib import Path

VERSION = "2.0.0"
TOP = "Ampervale"
RECEIPT = ".corvane-install.json"
PROTECTED = [p for name in ("Mods", "DLC", "Saves", "SaveData", "UserData", "User_Data", "Downloads")
             for p in (name, "AmpervaleData/" + name)]
TOOL_TIMEOUT = 30
TOOL_ENV = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")

# ---------------------------------------------------------------------------------------------
# The package model: every field a writer puts in the archive, and lies applied on top.


class Entry:
    def __init__(self, name, data=b"", mode=0o100644, method=8, role="file"):
        self.name = name.encode() if isinstance(name, str) else name
        self.data = data
        self.mode = mode            # Unix mode with type bits, or None for no Unix attributes
        self.method = method
        self.role = role            # dir, plist, exe, version, file, link
        self.host = 3
        self.made_version = 30
        self.needed = 20 if method == 8 else 10
        self.flags = 0
        self.dos_attr = 0
        self.internal = 0
        self.time = 12 << 11
        self.date = ((2024 - 1980) << 9) | (5 << 5) | 1
        self.local_extra = b""
        self.central_extra = b""
        self.comment = b""
        self.descriptor = None      # None, "sig" or "nosig"
        self.zip64 = False
        self.disk = 0
        self.cdata = None           # compressed bytes, when not those of `data`
        self.lo = {}                # local header fields that differ from the record
        self.co = {}                # central record fields that differ
        self.dd = {}                # data descriptor fields that differ

    def compressed(self):
        if self.cdata is not None:
            return self.cdata
        if self.method == 8:
            c = zlib.compressobj(6, zlib.DEFLATED, -15)
            return c.compress(self.data) + c.flush()
        return self.data

    def copy(self):
        e = Entry.__new__(Entry)
        e.__dict__ = {k: (dict(v) if isinstance(v, dict) else v) for k, v in self.__dict__.items()}
        return e


class Archive:
    def __init__(self, entries):
        self.entries = entries
        self.central = None         # indexes of entries in directory order (default: all, in order)
        self.gaps = {}              # index -> bytes written before local entry index (len: before directory)
        self.prefix = b""
        self.offset_base = 0        # subtracted from every recorded offset (an unadjusted stub)
        self.eocd = {}              # end-record fields that differ
        self.comment = b""
        self.zip64_end = False
        self.plain_escape = False   # the plain end record holds escape values (ZIP64 end decides)
        self.z64 = {}               # ZIP64 end / locator fields that differ
        self.trailing = b""
        self.labels = []


def extra_field(tag, body):
    return struct.pack("<HH", tag, len(body)) + body


def zip64_local_extra(usize, csize):
    return extra_field(0x0001, struct.pack("<QQ", usize, csize))


def end_records(a, at, cd_start, cd_size, count):
    """The ZIP64 end record and locator (when the archive has them) and the end record."""
    out = bytearray()
    cd_offset = cd_start - a.offset_base
    if a.zip64_end:
        z = a.z64
        out += b"PK\x06\x06" + struct.pack(
            "<QHHIIQQQQ", 44, 45 | (3 << 8), 45, z.get("disk", 0), z.get("cd_disk", 0),
            z.get("count_disk", count), z.get("count", count), z.get("cd_size", cd_size + z.get("cd_size_delta", 0)),
            z.get("cd_offset", max(0, cd_offset + z.get("cd_offset_delta", 0))))
        out += b"PK\x06\x07" + struct.pack("<IQI", z.get("loc_disk", 0),
                                           max(0, at - a.offset_base + z.get("loc_offset_delta", 0)),
                                           z.get("loc_total", 1))
    esc = a.plain_escape
    e = a.eocd
    out += b"PK\x05\x06" + struct.pack(
        "<HHHHIIH", e.get("disk", 0), e.get("cd_disk", 0),
        e.get("count_disk", 0xFFFF if esc else count & 0xFFFF), e.get("count", 0xFFFF if esc else count & 0xFFFF),
        0xFFFFFFFF if esc else (cd_size + e.get("cd_size_delta", 0)) & 0xFFFFFFFF,
        0xFFFFFFFF if esc else (cd_offset + e.get("cd_offset_delta", 0)) & 0xFFFFFFFF,
        e.get("comment_len", len(a.comment)))
    return bytes(out + a.comment + a.trailing)


def serialize(a):
    out = bytearray(a.prefix)
    offsets = []
    for i, e in enumerate(a.entries):
        out += a.gaps.get(i, b"")
        offsets.append(len(out))
        out += local_record(e)
    out += a.gaps.get(len(a.entries), b"")
    cd_start = len(out)
    # An item of the directory is an entry's index, or ("ghost", entry, index): a record of its
    # own that names another entry's local header.
    order = a.central if a.central is not None else list(range(len(a.entries)))
    for item in order:
        if isinstance(item, tuple):
            _, e, target = item
            out += central_record(e, offsets[target] - a.offset_base)
        else:
            out += central_record(a.entries[item], offsets[item] - a.offset_base)
    cd_size = len(out) - cd_start
    return bytes(out) + end_records(a, len(out), cd_start, cd_size, len(order))


def header_values(e):
    cdata = e.compressed()
    crc = zlib.crc32(e.data) & 0xFFFFFFFF
    return cdata, crc, len(cdata), len(e.data)


def local_record(e):
    cdata, crc, csize, usize = header_values(e)
    flags = e.flags | (8 if e.descriptor else 0)
    lcrc, lcsize, lusize = (0, 0, 0) if e.descriptor else (crc, csize, usize)
    extra = e.local_extra
    lo = e.lo
    if e.zip64 and not lo.get("no_zip64"):
        extra = zip64_local_extra(0 if e.descriptor else usize, 0 if e.descriptor else csize) + extra
        lcsize = lusize = 0xFFFFFFFF
    name = lo.get("name", e.name)
    extra = lo.get("extra", extra)
    out = b"PK\x03\x04" + struct.pack(
        "<HHHHHIIIHH", lo.get("needed", e.needed), lo.get("flags", flags), lo.get("method", e.method),
        e.time, e.date, lo.get("crc", lcrc), lo.get("csize", lcsize), lo.get("usize", lusize),
        len(name), len(extra))
    out += name + extra + cdata
    if e.descriptor:
        d = e.dd
        body = struct.pack("<I", d.get("crc", crc))
        fmt = "<QQ" if e.zip64 else "<II"
        body += struct.pack(fmt, d.get("csize", csize), d.get("usize", usize))
        out += (b"PK\x07\x08" if e.descriptor == "sig" else b"") + body
    return out


def central_record(e, offset):
    cdata, crc, csize, usize = header_values(e)
    flags = e.flags | (8 if e.descriptor else 0)
    extra = e.central_extra
    hcsize, husize, hoffset = csize, usize, offset
    co = e.co
    if e.zip64 and not co.get("no_zip64"):
        if co.get("z64short"):
            body = struct.pack("<Q", usize)
        else:
            body = struct.pack("<QQQ", usize + co.get("z64usize_delta", 0), csize,
                               max(0, offset + co.get("z64offset_delta", 0)))
        extra = extra_field(0x0001, body) + extra
        hcsize = husize = hoffset = 0xFFFFFFFF
        if co.get("offset_real"):
            hoffset = offset
    name = co.get("name", e.name)
    extra = co.get("extra", extra)
    mode = e.mode if e.mode is not None else 0
    external = co.get("external", ((mode & 0xFFFF) << 16) | e.dos_attr)
    return b"PK\x01\x02" + struct.pack(
        "<HHHHHHIIIHHHHHII", co.get("made", e.made_version | (e.host << 8)), co.get("needed", e.needed),
        co.get("flags", flags), co.get("method", e.method), e.time, e.date, co.get("crc", crc),
        co.get("csize", hcsize), co.get("usize", husize), len(name),
        len(extra), len(e.comment), co.get("disk", e.disk), co.get("internal", e.internal),
        external, hoffset) + name + extra + e.comment


# ---------------------------------------------------------------------------------------------
# Base packages: the shape of a real macOS game package, as a few different packers write it.


def info_plist():
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n'
            '<plist version="1.0">\n<dict>\n  <key>CFBundleExecutable</key>\n  <string>Ampervale</string>\n'
            '  <key>CFBundleIdentifier</key>\n  <string>com.example.ampervale</string>\n'
            '  <key>CFBundlePackageType</key>\n  <string>APPL</string>\n</dict>\n</plist>\n').encode()


def macho():
    return bytes([0xCF, 0xFA, 0xED, 0xFE, 0x0C, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0]) + bytes(16) + b"\x90" * 4096


def game_text(n):
    r = random.Random(n)
    words = [b"grid", b"tile", b"river", b"city", b"power", b"node", b"line"]
    return b" ".join(r.choice(words) for _ in range(n // 5))[:n]


def base_files():
    return [
        ("Ampervale/Ampervale.app/Contents/Info.plist", info_plist(), 0o100644, "plist"),
        ("Ampervale/Ampervale.app/Contents/MacOS/Ampervale", macho(), 0o100755, "exe"),
        ("Ampervale/versions/Ampervale_versions.dll", (VERSION + "\n").encode(), 0o100644, "version"),
        ("Ampervale/Data/grid.dat", game_text(20000), 0o100644, "file"),
        ("Ampervale/Data/mesh.dat", game_text(700), 0o100644, "file"),
        ("Ampervale/Data/readme.txt", "澜川能城\n".encode(), 0o100600, "file"),
        ("Ampervale/run.sh", b"#!/bin/sh\nexec ./Ampervale.app/Contents/MacOS/Ampervale\n", 0o100755, "file"),
    ]


def folders_of(paths):
    folders = set()
    for p in paths:
        parts = p.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            folders.add("/".join(parts[:i]) + "/")
    return sorted(folders)


def base_libzip():
    """Deflated files, one folder entry, Unix modes and no extra fields."""
    entries = [Entry("Ampervale/", b"", 0o040755, 0, "dir")]
    entries += [Entry(n, d, m, 8, r) for n, d, m, r in base_files()]
    for e in entries:
        e.made_version = 63
    return Archive(entries)


def base_infozip():
    """Every folder, time and owner extra fields, a link, small files stored, a UTF-8 name."""
    files = base_files() + [("Ampervale/Data/说明.txt", "说明\n".encode(), 0o100644, "file")]
    entries = []
    for f in folders_of([n for n, *_ in files]):
        entries.append(Entry(f, b"", 0o040755, 0, "dir"))
    for n, d, m, r in files:
        entries.append(Entry(n, d, m, 8 if len(d) > 100 else 0, r))
    entries.append(Entry("Ampervale/Data/current", b"grid.dat", 0o120777, 0, "link"))
    entries.sort(key=lambda e: e.name)
    for e in entries:
        e.made_version = 30
        e.local_extra = extra_field(0x5455, struct.pack("<BII", 3, 1714564800, 1714564800)) + \
            extra_field(0x7875, struct.pack("<BBIBI", 1, 4, 1000, 4, 1000))
        e.central_extra = extra_field(0x5455, struct.pack("<BI", 3, 1714564800)) + \
            extra_field(0x7875, b"\x01\x04\xe8\x03\x00\x00\x04\xe8\x03\x00\x00")
        if any(b > 127 for b in e.name):
            e.flags |= 0x800
    return Archive(entries)


def base_infozip_unflagged():
    """As Info-ZIP's zip writes a non-ASCII name on Unix: its UTF-8 bytes without the UTF-8 flag."""
    a = base_infozip()
    for e in a.entries:
        e.flags &= ~0x800
    return a


def base_streaming():
    """Written by a streaming packer: data descriptors with signature, no folder entries."""
    entries = [Entry(n, d, m, 8, r) for n, d, m, r in base_files()]
    entries.append(Entry("Ampervale/Data/current", b"grid.dat", 0o120755, 8, "link"))
    for e in entries:
        e.descriptor = "sig"
        e.made_version = 20
        e.flags |= 0x800
    return Archive(entries)


def base_zip64():
    """ZIP64 fields in every header and a ZIP64 end record."""
    a = base_libzip()
    for e in a.entries:
        e.zip64 = True
        e.needed = 45
    a.zip64_end = True
    return a


def unicode_path_body(stored, name):
    return extra_field(0x7075, struct.pack("<BI", 1, zlib.crc32(stored) & 0xFFFFFFFF) + name)


def to_gbk(e):
    """The entry as a Windows archiver on a Chinese system writes it: the name in code page 936
    beside a Unicode path field (CRC of the stored name) in both headers, DOS attributes only."""
    utf8 = e.name
    e.name = utf8.decode().encode("gbk")
    e.host = 0
    e.flags &= ~0x800
    e.mode = None
    e.dos_attr = 0x10 if e.role == "dir" else 0x20
    e.local_extra = unicode_path_body(e.name, utf8)
    e.central_extra = unicode_path_body(e.name, utf8)


def base_windows_gbk():
    """Non-ASCII names as archivers on a Chinese Windows system write them (see to_gbk); the
    application's entries keep their Unix modes, so the package can install."""
    files = base_files() + [("Ampervale/Data/说明.txt", "说明\n".encode(), 0o100644, "file"),
                            ("Ampervale/数据/地图.txt", "地图\n".encode(), 0o100644, "file")]
    entries = [Entry(f, b"", 0o040755, 0, "dir") for f in folders_of([n for n, *_ in files])]
    entries += [Entry(n, d, m, 8, r) for n, d, m, r in files]
    for e in entries:
        e.made_version = 20
        if any(b > 127 for b in e.name):
            to_gbk(e)
    return Archive(entries)


def base_decomposed():
    """Latin, Korean and Japanese names decomposed (NFD), as macOS folders hold them, without the
    UTF-8 flag, from Unix or macOS hosts."""
    a = base_infozip_unflagged()
    for name in ("Ampervale/Data/Café.txt", "Ampervale/Data/한국어.txt", "Ampervale/Data/ダウンロード.txt"):
        e = Entry(unicodedata.normalize("NFD", name), name.encode(), 0o100644, 0, "file")
        e.made_version = 30
        e.host = random.Random(name).choice([3, 19])
        a.entries.append(e)
    return a


def base_other_hosts():
    """Unflagged UTF-8 names from TOPS-20, NTFS, VFAT and OS X hosts, which no reader translates."""
    a = base_infozip_unflagged()
    for i, e in enumerate(x for x in a.entries if any(b > 127 for b in x.name)):
        e.host = (10, 11, 14, 19)[i % 4]
        e.mode = None
        e.dos_attr = 0x10 if e.role == "dir" else 0x20
    for e in a.entries:
        e.needed = 46 if e.needed == 20 else e.needed
    return a


BASES = [("libzip", base_libzip), ("infozip", base_infozip), ("infozip-unflagged", base_infozip_unflagged),
         ("streaming", base_streaming), ("zip64", base_zip64), ("windows-gbk", base_windows_gbk),
         ("decomposed", base_decomposed), ("other-hosts", base_other_hosts)]

# ---------------------------------------------------------------------------------------------
# Mutations. Each changes the archive in place and returns its label (the kind of change).


def pick(r, a, roles=None, free_bias=0.75):
    cands = [i for i, e in enumerate(a.entries) if roles is None or e.role in roles]
    if not cands:
        cands = list(range(len(a.entries)))
    free = [i for i in cands if a.entries[i].role in ("file", "link") or
            (a.entries[i].role == "dir" and a.entries[i].name != b"Ampervale/")]
    if free and r.random() < free_bias:
        return r.choice(free)
    return r.choice(cands)


def side(r):
    return r.choice(["local", "central", "both"])


def set_field(e, where, field, value):
    if where in ("local", "both"):
        e.lo[field] = value
    if where in ("central", "both"):
        e.co[field] = value


def m_flag_bit(r, a):
    e = a.entries[pick(r, a)]
    bit = r.choice([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15])
    where = side(r)
    flags = e.flags | (8 if e.descriptor else 0)
    set_field(e, where, "flags", flags ^ (1 << bit))
    return f"flag-bit-{bit}-{where}"


def m_descriptor(r, a):
    e = a.entries[pick(r, a)]
    if e.descriptor is None:
        e.descriptor = r.choice(["sig", "nosig"])
        kind = r.choice(["valid", "lies-crc", "lies-size", "flag-local-only", "flag-central-only"])
    else:
        kind = r.choice(["lies-crc", "lies-size", "flag-local-only", "flag-central-only", "nosig"])
    flags = e.flags | 8
    if kind == "lies-crc":
        e.dd["crc"] = r.getrandbits(32)
    elif kind == "lies-size":
        e.dd[r.choice(["csize", "usize"])] = max(0, len(e.data) + r.choice([-3, -1, 1, 5]))
    elif kind == "flag-local-only":
        e.co["flags"] = flags & ~8
        cdata, crc, csize, usize = header_values(e)
        if not e.zip64:
            e.co.update(crc=crc, csize=csize, usize=usize)
    elif kind == "flag-central-only":
        e.lo["flags"] = flags & ~8
    elif kind == "nosig":
        e.descriptor = "nosig"
    return f"descriptor-{kind}"


def m_descriptor_missing(r, a):
    """Bit 3 in one header only and no descriptor: unzip reads 0 bytes for it."""
    e = a.entries[pick(r, a, ("file",))]
    e.descriptor = None
    where = r.choice(["local", "central"])
    set_field(e, where, "flags", e.flags | 8)
    return f"descriptor-flag-without-descriptor-{where}"


def m_method(r, a):
    e = a.entries[pick(r, a)]
    where = side(r)
    value = r.choice([0, 8, 1, 9, 12, 14, 93, 99])
    set_field(e, where, "method", value)
    return f"method-{value}-{where}"


def m_restore_method(r, a):
    """The data stored instead of deflated (or the reverse), headers consistent."""
    e = a.entries[pick(r, a, ("file", "plist", "version", "exe", "link"))]
    e.method = 0 if e.method == 8 else 8
    return "method-changed-consistently"


def m_crc(r, a):
    e = a.entries[pick(r, a)]
    where = side(r)
    crc = zlib.crc32(e.data) & 0xFFFFFFFF
    set_field(e, where, "crc", crc ^ (1 << r.randrange(32)))
    return f"crc-{where}"


def m_size(r, a):
    i = pick(r, a)
    e = a.entries[i]
    if e.zip64:
        e.zip64 = False
    field = r.choice(["csize", "usize"])
    where = side(r)
    cdata, crc, csize, usize = header_values(e)
    base = csize if field == "csize" else usize
    value = max(0, base + r.choice([-100, -5, -1, 1, 2, 5, 100, 4096]))
    if r.random() < 0.15:
        value = r.choice([0, 0xFFFFFFFF])
    set_field(e, where, field, value)
    return f"size-{field}-{where}"


def m_host(r, a):
    e = a.entries[pick(r, a)]
    host = r.choice([0, 1, 2, 5, 6, 7, 10, 11, 13, 14, 16, 18, 19, 30])
    e.host = host
    return f"host-{host}-{e.role}"


def m_host_of_a_name(r, a):
    """A non-ASCII name from another host, with DOS attributes only or its Unix mode kept."""
    cands = [i for i, e in enumerate(a.entries) if any(b > 127 for b in e.name)]
    e = a.entries[r.choice(cands)] if cands else a.entries[pick(r, a)]
    e.host = r.choice([0, 6, 10, 11, 14, 19])
    if r.random() < 0.5:
        e.mode = None
        e.dos_attr = 0x10 if e.role == "dir" else 0x20
    return f"name-host-{e.host}"


def m_mode(r, a):
    i = pick(r, a, ("file", "dir", "link", "exe"))
    e = a.entries[i]
    kind = r.choice(["dir", "link", "file", "fifo", "char", "block", "socket", "typeless", "bad-type", "none",
                     "setuid", "zero"])
    perm = (e.mode or 0o100644) & 0o7777
    modes = {"dir": 0o040755, "link": 0o120777, "file": 0o100644, "fifo": 0o010644, "char": 0o020644,
             "block": 0o060644, "socket": 0o140644, "typeless": perm, "bad-type": 0o170000 | perm,
             "setuid": 0o104755, "zero": 0}
    e.mode = None if kind == "none" else modes[kind]
    if kind == "link" and e.role == "file":
        e.data = r.choice([b"mesh.dat", b"../run.sh", b"readme.txt"])
    return f"mode-{kind}-on-{e.role}"


def m_dos_attr(r, a):
    e = a.entries[pick(r, a, ("file", "dir", "link"))]
    kind = r.choice(["dir-bit", "dir-bit-fat-host", "readonly", "random", "clear-unix"])
    if kind == "dir-bit":
        e.dos_attr |= 0x10
    elif kind == "dir-bit-fat-host":
        e.dos_attr |= 0x10
        e.host = 0
    elif kind == "readonly":
        e.dos_attr |= 0x01
    elif kind == "random":
        e.dos_attr = r.getrandbits(8)
    else:
        e.mode = None
        e.dos_attr = 0x10 if e.role == "dir" else 0x20
        e.host = r.choice([0, 3, 10])
    return f"dos-attr-{kind}-on-{e.role}"


def m_external_random(r, a):
    e = a.entries[pick(r, a)]
    e.co["external"] = r.getrandbits(32)
    return f"external-random-on-{e.role}"


def m_dir_with_data(r, a):
    kind = r.choice(["dir-name-data", "file-slash", "dir-no-slash"])
    if kind == "dir-name-data":
        e = Entry("Ampervale/Data/extra/", b"hidden data in a folder\n", 0o040755, r.choice([0, 8]), "dir")
        e.host = a.entries[0].host
        if a.central is None:
            a.entries.insert(r.randrange(1, len(a.entries) + 1), e)
        else:
            a.central.append(len(a.entries))
            a.entries.append(e)
    elif kind == "file-slash":
        e = a.entries[pick(r, a, ("file",))]
        e.name += b"/"
    else:
        e = a.entries[pick(r, a, ("dir",))]
        if e.name.endswith(b"/") and e.name != b"Ampervale/":
            e.name = e.name[:-1]
    return f"folder-{kind}"


def rename(r, name):
    kind = r.choice(["char", "case", "dotdot", "leading-slash", "double-slash", "dot", "backslash", "nul",
                     "trailing-space", "nfd", "latin1", "colon", "control", "top-case", "tilde"])
    s = name
    if kind == "char":
        i = r.randrange(len(s) - 1)
        s = s[:i] + bytes([r.choice(b"abcxyz_-.")]) + s[i + 1:]
    elif kind == "case":
        s = s[:-4] + s[-4:].upper()
    elif kind == "dotdot":
        s = s.replace(b"Data/", b"Data/../", 1) if b"Data/" in s else b"Ampervale/../" + s[10:]
    elif kind == "leading-slash":
        s = b"/" + s
    elif kind == "double-slash":
        s = s.replace(b"/", b"//", 1)
    elif kind == "dot":
        s = s.replace(b"/", b"/./", 1)
    elif kind == "backslash":
        i = s.rfind(b"/")
        s = s[:i] + b"\\" + s[i + 1:]
    elif kind == "nul":
        s = s[:-2] + b"\0" + s[-1:]
    elif kind == "trailing-space":
        s = s + b" "
    elif kind == "nfd":
        s = s.replace(b"readme", "re\u0301adme".encode())
        s = unicodedata.normalize("NFD", s.decode("utf-8", "replace")).encode() if s == name else s
    elif kind == "latin1":
        s = s[:-4] + b"\xe9" + s[-3:]
    elif kind == "colon":
        s = s[:-4] + b":" + s[-3:]
    elif kind == "control":
        s = s[:-4] + b"\x07" + s[-3:]
    elif kind == "top-case":
        s = b"ampervale" + s[9:]
    elif kind == "tilde":
        s = s + b"~"
    return kind, s


def m_name(r, a):
    e = a.entries[pick(r, a)]
    where = r.choice(["both", "both", "local", "central"])
    kind, name = rename(r, e.name)
    if where == "both":
        e.name = name
    else:
        set_field(e, where, "name", name)
    return f"name-{kind}-{where}"


def m_name_same_length(r, a):
    e = a.entries[pick(r, a)]
    where = r.choice(["local", "central"])
    i = r.randrange(len(e.name))
    name = e.name[:i] + bytes([(e.name[i] - 0x61 + 1) % 26 + 0x61]) + e.name[i + 1:]
    set_field(e, where, "name", name)
    return f"name-differs-same-length-{where}"


def m_names_traded(r, a):
    """Two names of equal length traded in the local headers only."""
    by_len = defaultdict(list)
    for i, e in enumerate(a.entries):
        by_len[len(e.name)].append(i)
    groups = [g for g in by_len.values() if len(g) >= 2]
    if not groups:
        return m_name_same_length(r, a)
    i, j = r.sample(r.choice(groups), 2)
    a.entries[i].lo["name"], a.entries[j].lo["name"] = a.entries[j].name, a.entries[i].name
    return "names-traded-local"


def m_utf8_flag(r, a):
    cands = [i for i, e in enumerate(a.entries) if any(b > 127 for b in e.name)]
    e = a.entries[r.choice(cands)] if cands else a.entries[pick(r, a)]
    where = side(r)
    set_field(e, where, "flags", (e.flags | (8 if e.descriptor else 0)) ^ 0x800)
    return f"utf8-flag-toggled-{where}"


def unicode_path_field(r, header_name, name, kind):
    crc = zlib.crc32(header_name) & 0xFFFFFFFF
    version = 1
    if kind == "bad-crc":
        crc ^= 1
    if kind == "version-2":
        version = 2
    body = struct.pack("<BI", version, crc) + name
    if kind == "truncated":
        return struct.pack("<HH", 0x7075, len(body) + 4) + body
    return extra_field(0x7075, body)


def m_unicode_path(r, a):
    e = a.entries[pick(r, a)]
    kind = r.choice(["same", "differs", "differs", "bad-crc", "version-2", "slash", "truncated", "dotdot", "gbk",
                     "gbk", "other-folder", "nfd"])
    if kind == "gbk":  # stored in code page 936, named in UTF-8 by a field of the stored name's CRC
        try:
            gbk = e.name.decode().encode("gbk")
        except (UnicodeDecodeError, UnicodeEncodeError):
            gbk = e.name
        utf8, e.name = e.name, gbk
        e.host = r.choice([0, 0, 11])
        where = side(r)
        if where in ("local", "both"):
            e.local_extra = unicode_path_body(e.name, utf8) + e.local_extra
        if where in ("central", "both"):
            e.central_extra = unicode_path_body(e.name, utf8) + e.central_extra
        return f"unicode-path-gbk-{where}"
    name = e.name
    if kind == "other-folder":  # a field of the right CRC that moves the entry to another folder
        name = r.choice([b"Ampervale/Mods/", b"Ampervale/Data/../", "Ampervale/数据/".encode()]) + e.name.split(b"/")[-1]
    elif kind == "nfd":
        name = unicodedata.normalize("NFD", e.name.decode("utf-8", "replace") + "é").encode()
    if kind in ("differs", "bad-crc", "version-2"):
        name = r.choice([b"Ampervale/Data/other.dat", b"Ampervale/run.sh", e.name.upper(), e.name + b"x"])
    elif kind == "slash":
        name = e.name + b"/" if not e.name.endswith(b"/") else e.name[:-1]
    elif kind == "dotdot":
        name = b"Ampervale/../" + e.name
    where = side(r)
    if where in ("local", "both"):
        e.local_extra = unicode_path_field(r, e.name, name, kind) + e.local_extra
    if where in ("central", "both"):
        e.central_extra = unicode_path_field(r, e.name, name, kind) + e.central_extra
    return f"unicode-path-{kind}-{where}"


def m_zip64_extra(r, a):
    e = a.entries[pick(r, a)]
    e.descriptor = None
    cdata, crc, csize, usize = header_values(e)
    kind = r.choice(["consistent", "differs-usize", "differs-csize", "no-escape", "local-only", "central-only",
                     "offset-differs", "short"])
    e.zip64 = True
    if kind == "differs-usize":
        where = side(r)
        if where in ("local", "both"):
            e.lo["extra"] = zip64_local_extra(usize + 7, csize) + e.local_extra
        if where in ("central", "both"):
            e.co["z64usize_delta"] = 7
        kind += "-" + where
    elif kind == "differs-csize":
        e.lo["extra"] = zip64_local_extra(usize, csize + 9) + e.local_extra
    elif kind == "no-escape":
        e.lo["csize"], e.lo["usize"] = csize, usize
        e.co["csize"], e.co["usize"] = csize, usize
        e.co["offset_real"] = True
    elif kind == "local-only":
        e.co["no_zip64"] = True
    elif kind == "central-only":
        e.lo["no_zip64"] = True
    elif kind == "offset-differs":
        e.co["z64offset_delta"] = r.choice([-1, 1, 30])
    elif kind == "short":
        e.co["z64short"] = True
    return f"zip64-extra-{kind}"


def m_extra_malformed(r, a):
    e = a.entries[pick(r, a)]
    kind = r.choice(["overlong", "truncated-header", "unknown", "zero-id", "padding", "duplicate-ut"])
    junk = {"overlong": struct.pack("<HH", 0xCAFE, 200) + b"xx", "truncated-header": b"\x55",
            "unknown": extra_field(0xCAFE, b"\x01abc"),
            "zero-id": extra_field(0, b""), "padding": b"\0\0\0\0",
            "duplicate-ut": extra_field(0x5455, struct.pack("<BI", 1, 0)) * 2}[kind]
    where = side(r)
    if where in ("local", "both"):
        e.local_extra += junk
    if where in ("central", "both"):
        e.central_extra += junk
    return f"extra-{kind}-{where}"


def m_records(r, a):
    n = len(a.entries)
    order = list(range(n)) if a.central is None else list(a.central)
    kind = r.choice(["duplicate", "drop", "reorder", "offset-of-another", "duplicate-renamed"])
    i = r.randrange(len(order))
    if kind == "duplicate":
        order.insert(r.randrange(len(order) + 1), order[i])
    elif kind == "drop":
        del order[i]
    elif kind == "reorder":
        r.shuffle(order)
    elif isinstance(order[i], int):
        e = a.entries[order[i]].copy()
        if kind == "offset-of-another":  # this entry's record, another entry's local header
            j = r.randrange(n)
            order[i] = ("ghost", e, j if j != order[i] else (j + 1) % n)
        else:  # a second record of another name for the same local header
            e.co["name"] = e.name + b".bak"
            order.insert(r.randrange(len(order) + 1), ("ghost", e, order[i]))
    a.central = order
    return f"records-{kind}"


def m_hidden_local(r, a):
    """A local entry that no directory record names, between two entries."""
    kind = r.choice(["new-name", "same-name", "junk", "zeros", "signature"])
    pos = r.randrange(1, len(a.entries) + 1)
    if kind in ("new-name", "same-name"):
        if kind == "new-name":
            e = Entry(b"Ampervale/run.sh" if r.random() < 0.5 else b"Ampervale/Data/hidden.dat",
                      b"#!/bin/sh\necho hidden\n", 0o100755, r.choice([0, 8]))
        else:
            e = a.entries[pick(r, a, ("file",))].copy()
            e.data = b"other data\n"
            e.cdata = None
            e.lo = {}
            e.role = "file"
        a.gaps[pos] = a.gaps.get(pos, b"") + local_record(e)
    elif kind == "junk":
        a.gaps[pos] = a.gaps.get(pos, b"") + bytes(r.getrandbits(8) for _ in range(r.choice([1, 4, 17, 100])))
    elif kind == "zeros":
        a.gaps[pos] = a.gaps.get(pos, b"") + bytes(r.choice([1, 16, 512]))
    else:
        a.gaps[pos] = a.gaps.get(pos, b"") + b"PK\x03\x04" + bytes(26)
    where = "before-directory" if pos == len(a.entries) else "between-entries"
    return f"bytes-{kind}-{where}"


def m_prefix(r, a):
    kind = r.choice(["adjusted", "unadjusted", "zeros-adjusted"])
    n = r.choice([1, 32, 512])
    a.prefix = bytes(n) if kind == "zeros-adjusted" else b"#!/bin/sh\nexit 0\n" + bytes(r.getrandbits(8) for _ in range(n))
    if kind == "unadjusted":
        a.offset_base = len(a.prefix)
    return f"prefix-{kind}"


def m_eocd(r, a):
    field = r.choice(["disk", "cd_disk", "count_disk", "count", "cd_size", "cd_offset", "comment_len"])
    order = a.central if a.central is not None else range(len(a.entries))
    count = len(order)
    if field in ("disk", "cd_disk"):
        value = r.choice([1, 2, 0xFFFF])
    elif field in ("count_disk", "count"):
        value = r.choice([0, count - 1, count + 1, 0xFFFF])
    elif field == "comment_len":
        value = r.choice([1, 5, 0xFFFF])
        if r.random() < 0.5:
            a.comment = b"a comment"
            value = r.choice([0, 3, 20])
    else:
        value = None
    if value is None:
        a.eocd[field + "_delta"] = r.choice([-1, 1, 4, -46])
    else:
        a.eocd[field] = value
    return f"end-{field}"


def m_comment(r, a):
    kind = r.choice(["text", "fake-end", "fake-zip64-locator", "long"])
    if kind == "text":
        a.comment = "澜川 package".encode()
    elif kind == "long":
        a.comment = b"c" * 65535
    elif kind == "fake-end":
        a.comment = b"PK\x05\x06" + bytes(18)
    else:
        a.comment = b"PK\x06\x07" + struct.pack("<IQI", 0, 0, 1)
    return f"comment-{kind}"


def m_zip64_end(r, a):
    a.zip64_end = True
    kind = r.choice(["consistent", "escape", "count-differs", "plain-count-differs", "loc-total-2", "loc-disk-1",
                     "z64-disk", "z64-cd-disk", "cd-offset-differs", "cd-size-differs", "loc-offset-off",
                     "escape-count-differs"])
    order = a.central if a.central is not None else range(len(a.entries))
    count = len(order)
    if kind in ("escape", "escape-count-differs"):
        a.plain_escape = True
    if kind in ("count-differs", "escape-count-differs"):
        a.z64["count"] = a.z64["count_disk"] = count + r.choice([-1, 1])
    elif kind == "plain-count-differs":
        a.eocd["count"] = a.eocd["count_disk"] = count - 1
    elif kind == "loc-total-2":
        a.z64["loc_total"] = 2
    elif kind == "loc-disk-1":
        a.z64["loc_disk"] = 1
    elif kind == "z64-disk":
        a.z64["disk"] = 1
    elif kind == "z64-cd-disk":
        a.z64["cd_disk"] = 1
    elif kind == "cd-offset-differs":
        a.z64["cd_offset_delta"] = r.choice([-1, 1, 46])
        a.plain_escape = r.random() < 0.5
    elif kind == "cd-size-differs":
        a.z64["cd_size_delta"] = r.choice([-1, 1, 46])
        a.plain_escape = r.random() < 0.5
    elif kind == "loc-offset-off":
        a.z64["loc_offset_delta"] = r.choice([-1, 4, -56])
    return f"zip64-end-{kind}"


def m_entry_disk(r, a):
    e = a.entries[pick(r, a)]
    e.disk = r.choice([1, 2, 0xFFFF])
    return f"entry-disk-{e.role}"


def m_trailing(r, a):
    kind = r.choice(["zeros", "zeros", "junk", "second-end", "newline"])
    if kind == "zeros":
        a.trailing = bytes(r.choice([1, 22, 512, 10240 - 30]))
    elif kind == "junk":
        a.trailing = bytes(r.getrandbits(8) for _ in range(r.choice([1, 7, 300])))
    elif kind == "newline":
        a.trailing = b"\n"
    else:
        a.trailing = b"PK\x05\x06" + bytes(18)
    return f"trailing-{kind}"


def m_needed(r, a):
    e = a.entries[pick(r, a)]
    value = r.choice([0, 45, 46, 47, 51, 63, 0xFF, 0x0A14, 0xFFFF])
    set_field(e, side(r), "needed", value)
    return "needed-version"


def m_data(r, a):
    e = a.entries[pick(r, a, ("file", "link", "version"))]
    kind = r.choice(["flip", "trailing-garbage", "truncated", "stored-padded"])
    c = bytearray(e.compressed())
    if kind == "flip" and c:
        c[r.randrange(len(c))] ^= 1 << r.randrange(8)
    elif kind == "trailing-garbage":
        c += b"garbage"
    elif kind == "truncated" and len(c) > 2:
        c = c[:len(c) // 2]
    elif kind == "stored-padded":
        e.method = 0
        c = bytearray(e.data + b"\0\0\0\0")
    e.cdata = bytes(c)
    return f"data-{kind}"


def m_time(r, a):
    e = a.entries[pick(r, a)]
    e.time, e.date = r.getrandbits(16), r.getrandbits(16)
    return "time-date-random"


def m_internal(r, a):
    e = a.entries[pick(r, a)]
    e.internal = r.getrandbits(16)
    return "internal-attr-random"


def m_entry_comment(r, a):
    e = a.entries[pick(r, a)]
    e.comment = r.choice([b"note", b"PK\x05\x06" + bytes(18), "说明".encode()])
    return "entry-comment"


MUTATIONS = [
    (m_flag_bit, 3), (m_descriptor, 3), (m_descriptor_missing, 2), (m_method, 2), (m_restore_method, 1),
    (m_crc, 3), (m_size, 4), (m_host, 4), (m_host_of_a_name, 2), (m_mode, 5), (m_dos_attr, 4), (m_external_random, 1),
    (m_dir_with_data, 3), (m_name, 4), (m_name_same_length, 2), (m_names_traded, 2), (m_utf8_flag, 2),
    (m_unicode_path, 4), (m_zip64_extra, 3), (m_extra_malformed, 2), (m_records, 4), (m_hidden_local, 4),
    (m_prefix, 2), (m_eocd, 4), (m_comment, 2), (m_zip64_end, 4), (m_entry_disk, 2), (m_trailing, 3),
    (m_needed, 1), (m_data, 2), (m_time, 1), (m_internal, 1), (m_entry_comment, 1),
]


def make_package(seed, index):
    r = random.Random(f"{seed}:{index}")
    base_name, base = BASES[r.randrange(len(BASES))]
    a = base()
    a.labels = [base_name]
    n = r.choices([1, 2, 3], weights=[65, 25, 10])[0]
    funcs, weights = zip(*MUTATIONS)
    for _ in range(n):
        f = r.choices(funcs, weights=weights)[0]
        a.labels.append(f(r, a))
    return a


# ---------------------------------------------------------------------------------------------
# Readers. Each unpacks into a folder; a tree is relative path -> ("dir",), ("file", sha256) or
# ("link", target).


def is_protected(relative):
    return any(relative == p or relative.startswith(p + "/") for p in PROTECTED)


def tree_of(folder, prefix=""):
    tree = {}
    folder = str(folder)
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            full = os.path.join(root, name)
            rel = os.path.relpath(full, folder)
            if prefix:
                rel = prefix + "/" + rel
            st = os.lstat(full)
            if stat.S_ISLNK(st.st_mode):
                tree[rel] = ("link", os.readlink(full))
            elif stat.S_ISDIR(st.st_mode):
                tree[rel] = ("dir",)
            elif stat.S_ISREG(st.st_mode):
                with open(full, "rb") as f:
                    tree[rel] = ("file", hashlib.sha256(f.read()).hexdigest()[:16])
            else:
                tree[rel] = ("other", stat.S_IFMT(st.st_mode))
    out = {}
    for rel, v in tree.items():
        under = rel[len(TOP) + 1:] if rel.startswith(TOP + "/") else None
        if under is not None and (is_protected(under) or under == RECEIPT):
            continue
        out[rel] = v
    return out


def names_and_data(tree):
    out = {}
    for rel, v in tree.items():
        if v[0] == "link":
            out[rel] = ("data", hashlib.sha256(v[1].encode("utf-8", "surrogateescape")).hexdigest()[:16])
        elif v[0] == "file":
            out[rel] = ("data", v[1])
        else:
            out[rel] = v
    return out


def run(cmd, **kw):
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TOOL_TIMEOUT, env=TOOL_ENV,
                           **kw)
        return p.returncode, (p.stdout + p.stderr).decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return "timeout", ""


def read_ours(installer, archive, work):
    games = work / "ours"
    rc, text = run([installer, str(archive), VERSION, str(games)])
    line = text.strip().splitlines()[0] if text.strip() else ""
    if rc == 0:
        tree = tree_of(games / "macOS" / TOP, TOP)
        tree[TOP] = ("dir",)
        return True, tree, line
    if rc == 1:
        return False, None, line
    return "crash", None, f"rc={rc} {text.strip()[-300:]}"


class Timeout(Exception):
    pass


def _alarm(signum, frame):
    raise Timeout()


def python_target(out, name):
    # As zipfile.extract places a member.
    arcname = name.replace("/", os.path.sep)
    if os.path.altsep:
        arcname = arcname.replace(os.path.altsep, os.path.sep)
    arcname = os.path.splitdrive(arcname)[1]
    invalid = ("", os.path.curdir, os.path.pardir)
    arcname = os.path.sep.join(x for x in arcname.split(os.path.sep) if x not in invalid)
    return os.path.join(out, arcname)


def unicode_path_name(extra, stored):
    """The name of the first Info-ZIP Unicode path field (version 1) whose CRC is the stored
    name's, as unzip, bsdtar and 7z take it; None when there is none."""
    at = 0
    while at + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, at)
        body = extra[at + 4:at + 4 + size]
        at += 4 + size
        if tag == 0x7075 and len(body) >= 5 and body[0] == 1 and \
                struct.unpack_from("<I", body, 1)[0] == zlib.crc32(stored) & 0xFFFFFFFF:
            try:
                name = body[5:].decode("utf-8")
            except UnicodeDecodeError:
                return None
            return name
    return None


def read_python(archive, work):
    out = work / "python"
    out.mkdir()
    signal.signal(signal.SIGALRM, _alarm)
    signal.alarm(TOOL_TIMEOUT)
    try:
        with zipfile.ZipFile(archive) as zf:
            for info in zf.infolist():
                if not info.flag_bits & 0x800:
                    stored = info.orig_filename.encode("cp437")  # zipfile took the bytes for code page 437
                    try:
                        info.filename = stored.decode("utf-8").split("\0")[0]
                    except UnicodeDecodeError:
                        pass
                    field = unicode_path_name(info.extra, stored)
                    if field is not None:
                        info.filename = field.split("\0")[0]
            links = []
            for info in zf.infolist():
                mode = info.external_attr >> 16
                if not info.is_dir() and info.create_system == 3 and stat.S_ISLNK(mode):
                    links.append((info, zf.read(info)))
                else:
                    zf.extract(info, out)
            for info, target in links:  # last, as unzip does, so nothing is written through them
                path = python_target(str(out), info.filename)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                if os.path.lexists(path):
                    if os.path.isdir(path) and not os.path.islink(path):
                        raise IsADirectoryError(path)
                    os.unlink(path)
                os.symlink(target.decode("utf-8", "surrogateescape"), path)
        return True, tree_of(out), ""
    except Timeout:
        return False, None, "timeout"
    except Exception as error:  # any refusal of the reader, or of the file system
        return False, None, f"{type(error).__name__}: {error}"[:200]
    finally:
        signal.alarm(0)


def read_unzip(archive, work):
    out = work / "unzip"
    out.mkdir()
    rc, text = run(["unzip", "-qq", "-o", str(archive), "-d", str(out)], stdin=subprocess.DEVNULL)
    # 1 is a warning: processing completed.
    if rc in (0, 1):
        return True, tree_of(out), text.strip()[:200]
    return False, None, f"rc={rc} {text.strip()[:200]}"


def read_bsdtar(archive, work):
    out = work / "bsdtar"
    out.mkdir()
    rc, text = run(["bsdtar", "-xf", str(archive), "-C", str(out)], stdin=subprocess.DEVNULL)
    if rc == 0:
        return True, tree_of(out), ""
    return False, None, f"rc={rc} {text.strip()[:200]}"


def read_bsdtar_pipe(archive, work):
    out = work / "bsdtar-pipe"
    out.mkdir()
    # Through a pipe: a file as standard input can be searched, and bsdtar would read the directory.
    rc, text = run(["bsdtar", "-xf", "-", "-C", str(out)], input=archive.read_bytes())
    if rc == 0:
        return True, tree_of(out), ""
    return False, None, f"rc={rc} {text.strip()[:200]}"


def first_difference(a, b):
    for path in sorted(set(a) | set(b)):
        if a.get(path) != b.get(path):
            return f"{path}: {a.get(path, 'absent')} vs {b.get(path, 'absent')}"
    return None


def check_one(job):
    seed, index, installer, workroot, findings, refused_dir = job
    a = make_package(seed, index)
    try:
        data = serialize(a)
    except struct.error as error:  # a mutation that no field can hold: nothing to compare
        return {"index": index, "labels": a.labels, "verdict": "not-written", "reason": str(error),
                "ours": "", "readers": {}, "disagree": []}
    work = Path(tempfile.mkdtemp(prefix=f"p{index}-", dir=workroot))
    try:
        archive = work / "package.zip"
        archive.write_bytes(data)
        results = {}
        results["ours"] = read_ours(installer, archive, work)
        results["python"] = read_python(archive, work)
        results["unzip"] = read_unzip(archive, work)
        results["bsdtar"] = read_bsdtar(archive, work)
        results["bsdtar-pipe"] = read_bsdtar_pipe(archive, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    ok = [k for k, v in results.items() if v[0] is True]
    diffs = []
    for i, x in enumerate(ok):
        for y in ok[i + 1:]:
            tx, ty = results[x][1], results[y][1]
            if "bsdtar-pipe" in (x, y):
                tx, ty = names_and_data(tx), names_and_data(ty)
            d = first_difference(tx, ty)
            if d:
                diffs.append((x, y, d))
    ours = results["ours"]
    name = f"{seed}-{index}"
    labels = "+".join(a.labels)
    verdict = "ok"
    reason = None
    if ours[0] == "crash":
        verdict = "finding"
        reason = f"installer crashed ({ours[2]}); mutations {labels}"
    elif ours[0] is True and diffs:
        verdict = "finding"
        x, y, d = diffs[0]
        reason = f"ours installed while {x} and {y} disagree ({len(diffs)} pairs); mutations {labels}; {d}"
    elif ours[0] is False and diffs:
        verdict = "refused-disagreed"
    elif ours[0] is False and not diffs and len(ok) == 4:
        verdict = "refused-agreed"
        reason = f"ours refused ({ours[2]}) while python, unzip, bsdtar and bsdtar-pipe agree; mutations {labels}"
    if verdict == "finding":
        (findings / f"{name}.zip").write_bytes(data)
        (findings / f"{name}.txt").write_text(reason + "\n", errors="backslashreplace")
    elif verdict == "refused-agreed":
        kind = "+".join(a.labels[1:])
        marker = refused_dir / f"{kind}.txt"
        try:  # the first package of each kind only
            fd = os.open(marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
            os.write(fd, (f"{name}.zip: " + reason + "\n").encode(errors="backslashreplace"))
            os.close(fd)
            (refused_dir / f"{name}.zip").write_bytes(data)
        except FileExistsError:
            pass
    return {
        "index": index, "labels": a.labels, "verdict": verdict, "reason": reason,
        "ours": ours[2] if ours[0] is not True else "installed",
        "readers": {k: ("ok" if v[0] is True else v[2]) for k, v in results.items() if k != "ours"},
        "disagree": [f"{x}/{y}" for x, y, _ in diffs],
    }


def main():
    root = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=7000, help="packages to make (default 7000)")
    parser.add_argument("--first", type=int, default=0,
                        help="index of the first package (default 0): a seed's packages checked in parts")
    parser.add_argument("--seed", type=int, default=1, help="seed of the packages (default 1)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2,
                        help="packages checked at once (default: one a core; the tools mostly wait)")
    parser.add_argument("--out", type=Path, default=root / "build" / "zip-differential",
                        help="output folder (findings/, refused-agreed/, results.jsonl); emptied first")
    parser.add_argument("--installer", type=Path, default=root / "build" / "tests" / "fuzz" / "InstallPackageOnce",
                        help="the InstallPackageOnce program of a build")
    parser.add_argument("--write-only", action="store_true", help="only write the packages to <out>/packages")
    args = parser.parse_args()

    out = args.out.resolve()
    if out.exists():
        shutil.rmtree(out)
    findings = out / "findings"
    refused = out / "refused-agreed"
    for folder in (findings, refused, out / "work"):
        folder.mkdir(parents=True)
    if args.write_only:
        (out / "packages").mkdir()
        for i in range(args.first, args.first + args.count):
            a = make_package(args.seed, i)
            (out / "packages" / f"{args.seed}-{i}.zip").write_bytes(serialize(a))
        return 0
    installer = args.installer.resolve()
    if not os.access(installer, os.X_OK):
        sys.exit(f"no installer program at {installer}: build the target InstallPackageOnce")
    for tool in ("unzip", "bsdtar"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: bash scripts/install-deps.sh")

    start = time.monotonic()
    jobs = [(args.seed, i, str(installer), str(out / "work"), findings, refused) for i in range(args.first, args.first + args.count)]
    results = []
    with Pool(args.jobs) as pool:
        for n, result in enumerate(pool.imap_unordered(check_one, jobs, chunksize=4), 1):
            results.append(result)
            if n % 500 == 0:
                print(f"{n}/{args.count} packages, {sum(r['verdict'] == 'finding' for r in results)} findings, "
                      f"{time.monotonic() - start:.0f} s", flush=True)
    results.sort(key=lambda r: r["index"])
    with open(out / "results.jsonl", "w", errors="backslashreplace") as f:
        for r in results:
            f.write(json.dumps(r, ensure_ascii=False) + "\n")
    shutil.rmtree(out / "work", ignore_errors=True)

    verdicts = Counter(r["verdict"] for r in results)
    print(f"{len(results)} packages in {time.monotonic() - start:.0f} s: "
          + ", ".join(f"{v} {k}" for k, v in sorted(verdicts.items())))
    # Packages with one mutation name the kind of change that opens a disagreement.
    single = defaultdict(list)
    for r in results:
        if r["verdict"] == "finding" and len(r["labels"]) == 2:
            single[r["labels"][1]].append(r)
    if single:
        print("findings made by one mutation (kind: packages, an example):")
    for label, rs in sorted(single.items(), key=lambda kv: -len(kv[1])):
        print(f"  {label}: {len(rs)}, {args.seed}-{rs[0]['index']}.zip ({rs[0]['reason'].split('; ')[-1][:100]})")
    multiple = sum(r["verdict"] == "finding" and len(r["labels"]) > 2 for r in results)
    if multiple:
        print(f"  and {multiple} findings made by two or three mutations")
    print(f"findings in {findings}")
    return 1 if verdicts["finding"] else 0


if __name__ == "__main__":
    sys.exit(main())
