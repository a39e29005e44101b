#!/usr/bin/env python3
"""Cases of the host build on CD drives: ISO 9660 images made with
genisoimage and xorriso (levels 1 and 2, Joliet and Rock Ridge present), given to lupor
as drives of LUPOR_DRIVES, with isoinfo as the oracle (isoinfo -l for the
listing, isoinfo -x for contents). The drive is read only; hostile images
must end cleanly.

Usage: cd_drive_cases.py --host LUPOR CASE...
       cd_drive_cases.py --list
"""
import calendar
import os
import re
import struct
import subprocess
import sys

from image_drive_cases import cases_main, Failure, digest, expect_equal, floppy, listed, lupor, occupied, report_of, run_tool

BLOCK = 2048


# ---- Discs -------------------------------------------------------------------


def stamp_of(stamp):
    return calendar.timegm(stamp + (0, 0, 0))


def make_tree(root, entries):
    """`entries`: (path, content or None for a directory, stamp). Stamps are
    set once everything is written, directories last."""
    for path, content, _ in entries:
        host = os.path.join(root, path)
        if content is None:
            os.makedirs(host, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(host), exist_ok=True)
            with open(host, "wb") as f:
                f.write(content)
    for path, content, stamp in sorted(entries, key=lambda e: (e[1] is None, -e[0].count("/"))):
        os.utime(os.path.join(root, path), (stamp_of(stamp), stamp_of(stamp)))


def genisoimage(path, tree, *options):
    run_tool("genisoimage", "-quiet", "-o", path, *options, tree)
    return path


SAMPLE = [
    ("README.TXT", b"hello world\r\n", (1994, 3, 5, 9, 5, 1)),
    ("DOC", None, (1994, 3, 5, 9, 5, 2)),
    ("DOC/NOTES.TXT", b"notes with Text inside\r\n", (1995, 6, 1, 12, 30, 10)),
    ("DOC/OLD", None, (2001, 2, 3, 4, 5, 6)),
    ("DOC/OLD/EMPTY.DAT", b"", (2002, 2, 2, 2, 2, 2)),
    ("DOC/OLD/NOEXT", b"no extension", (2003, 3, 3, 3, 3, 3)),
    ("SECRET.SYS", b"sys", (1999, 12, 31, 23, 59, 59)),
    ("LongFileName.text", b"long", (2005, 5, 5, 5, 5, 4)),
    ("BIG.DAT", b"." * (BLOCK - 3) + b"NEEDLE" + b"." * 5000, (2010, 10, 10, 10, 10, 10)),
]


def sample_disc(work, name, *options):
    tree = os.path.join(work, name + ".tree")
    make_tree(tree, SAMPLE)
    return genisoimage(os.path.join(work, name + ".iso"), tree, "-V", "LUPORCDTEST1", "-hidden", "SECRET.SYS",
                       *options)


# ---- What isoinfo shows ------------------------------------------------------

ISOINFO_ROW = re.compile(r"^([d-])\S*\s+\d+\s+\d+\s+\d+\s+(\d+) (\w{3}) +(\d+) (\d{4}) \[\s*(\d+) ([0-9a-fA-F]{2})\]  (.*?) ?$")
MONTHS = {m: i for i, m in enumerate(calendar.month_abbr) if m}


def dos_name(iso_name):
    """A plain ISO name as DOS shows it: the version and a trailing dot
    dropped, base and extension cut to 8 and 3."""
    name = iso_name.split(";")[0]
    base, _, extension = name.partition(".")
    extension = extension.split(".")[0]
    return base[:8] + ("." + extension[:3] if extension else "")


def isoinfo_listing(image, letter):
    """{directory: [(name, attributes, size, (y, m, d))]} in the order of
    isoinfo -l, "." and ".." left out."""
    listing, current = {}, None
    for row in run_tool("isoinfo", "-l", "-i", image).decode("latin-1").splitlines():
        if row.startswith("Directory listing of /"):
            current = letter + ":" + row[len("Directory listing of "):].replace("/", "\\").rstrip("\\")
            listing[current] = []
            continue
        m = ISOINFO_ROW.match(row)
        if current is None or not m or m.group(8) in (".", ".."):
            continue
        flags = int(m.group(7), 16)
        attributes = ("D" if m.group(1) == "d" else "R") + ("H" if flags & 1 else "")
        listing[current].append((dos_name(m.group(8)), attributes, int(m.group(2)),
                                 (int(m.group(5)), MONTHS[m.group(3)], int(m.group(4)))))
    return listing


def per_directory(lines):
    shown = {}
    for path, attributes, size, stamp in lines:
        if "V" in attributes:
            continue
        directory, name = path.rsplit("\\", 1)
        shown.setdefault(directory, []).append((name, "".join(sorted(attributes, key="DRH".index)), size, stamp[:3]))
    return shown


def expect_as_isoinfo_shows(what, image, letter, lines):
    want = {d: entries for d, entries in isoinfo_listing(image, letter).items() if entries}
    expect_equal(what + ": entries per directory", per_directory(lines), want)


def isoinfo_paths(image):
    """Every file's ISO path (with its version) and its DOS path."""
    paths, current = [], None
    for row in run_tool("isoinfo", "-l", "-i", image).decode("latin-1").splitlines():
        if row.startswith("Directory listing of "):
            current = row[len("Directory listing of "):]
            continue
        m = ISOINFO_ROW.match(row)
        if m and m.group(1) == "-":
            dos = "\\".join(dos_name(p) for p in (current + m.group(8)).strip("/").split("/"))
            paths.append((current + m.group(8), dos))
    return paths


# ---- The cases ---------------------------------------------------------------


def case_listing_as_isoinfo_shows(work, host):
    """Level 1 and level 2 discs with Joliet and Rock Ridge, a deep tree and
    a directory of many files (its records over several blocks), and a
    level 2 disc of xorriso's, and a hidden directory: every
    entry isoinfo -l shows, per directory in its order, with the DOS name,
    the read-only and hidden flags, the size (a directory that of its
    extent) and the date; the stamps to the even second as recorded; the
    label entry with the volume identifier in 8.3 form."""
    discs = {
        "D": sample_disc(work, "level1"),
        "E": sample_disc(work, "level2", "-iso-level", "2", "-J", "-R"),
    }
    deep = os.path.join(work, "deep.tree")
    entries = [("/".join("L%d" % i for i in range(1, n + 1)), None, (2000, 1, n, 1, 1, 2)) for n in range(1, 8)]
    entries += [("L1/L2/L3/L4/L5/L6/L7/DEEP.TXT", b"deep", (2000, 2, 2, 2, 2, 2))]
    entries += [("MANY/F%04d.DAT" % i, b"%d" % i, (2001, 1, 1, 0, 0, 2 * (i % 30))) for i in range(300)]
    make_tree(deep, entries)
    discs["F"] = genisoimage(os.path.join(work, "deep.iso"), deep, "-R", "-J")
    # xorriso's own layout of the sample, at level 2.
    xorriso = os.path.join(work, "xorriso.iso")
    run_tool("xorriso", "-as", "mkisofs", "-quiet", "-iso-level", "2", "-J", "-R", "-V", "XORRISO", "-o", xorriso,
             os.path.join(work, "level1.tree"))
    discs["G"] = xorriso
    # A hidden directory (genisoimage hides files only): its record's
    # existence bit set by hand.
    disc = Disc(discs["D"])
    doc = disc.record(disc.root, b"DOC")
    disc.data[disc.record(disc.extent_of(doc), b"OLD") + 25] |= 0x01
    disc.save(os.path.join(work, "hidden.iso"))
    discs["H"] = os.path.join(work, "hidden.iso")
    drives = ";".join("%s=%s" % item for item in discs.items())
    for letter, image in discs.items():
        r = lupor(host, [letter + ":"], drives)
        lines = listed(r.output)
        expect_as_isoinfo_shows("drive " + letter, image, letter, lines)
        expect_equal("drive %s: exit code" % letter, r.exit_code, min(len(lines), 254))
    lines = listed(lupor(host, ["D:"], drives).output)
    expect_equal("label entry", lines[0], ("D:\\LUPORCDT.EST", "V", 0, lines[0][3]))
    stamps = {path: stamp for path, _, _, stamp in lines}
    for path, content, stamp in SAMPLE:
        dos = "D:\\" + "\\".join(dos_name(p.upper()) for p in path.split("/"))
        expect_equal("stamp of " + dos, stamps.get(dos), stamp[:5] + (stamp[5] // 2 * 2,))
    r = lupor(host, ["H:", "-h"], drives)
    expect_equal("hidden directory", [l[:3] for l in listed(r.output)],
                 [("H:\\DOC\\OLD", "HD", 2048), ("H:\\SECRET.SYS", "RH", 3)])
    r = lupor(host, ["F:", "DEEP.TXT"], drives)
    expect_equal("deep tree", [l[0] for l in listed(r.output)], ["F:\\L1\\L2\\L3\\L4\\L5\\L6\\L7\\DEEP.TXT"])
    r = lupor(host, ["E:", "LONGFILE.TEX", "NOEXT"], drives)
    expect_equal("level 2 names cut", [l[0] for l in listed(r.output)], ["E:\\DOC\\OLD\\NOEXT", "E:\\LONGFILE.TEX"])


def case_content_as_isoinfo_reads(work, host):
    """Content search through the extents: every file isoinfo -x shows to
    hold a text is found, folded and exact, with a text across a block
    boundary; the same from raw 2352-byte sectors named by a cue sheet."""
    image = sample_disc(work, "level1", "-R")
    raw = os.path.join(work, "disc.bin")
    with open(image, "rb") as cooked, open(raw, "wb") as out:
        block = cooked.read(BLOCK)
        while block:
            out.write(b"\0" + b"\xff" * 10 + b"\0" + b"\0\0\0\x01" + block + b"\0" * 288)
            block = cooked.read(BLOCK)
    cue = os.path.join(work, "disc.cue")
    with open(cue, "w") as f:
        f.write('FILE "disc.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n')
    for text, fold in (("NEEDLE", True), ("Text", True), ("text", False), ("LD.T", False), ("EXTENSION", True)):
        want = []
        for iso, dos in isoinfo_paths(image):
            data = subprocess.run(["isoinfo", "-i", image, "-x", iso], capture_output=True, check=True).stdout
            found = text.lower().encode() in data.lower() if fold else text.encode() in data
            if found:
                want.append("D:\\" + dos)
        words = ['"%s"' % text] + ([] if fold else ["/GK"])
        for drives in ("D=" + image, "D=" + cue):
            r = lupor(host, ["D:", "-D"] + words, drives)
            expect_equal("%s %s: found" % (drives, " ".join(words)), sorted(l[0] for l in listed(r.output)),
                         sorted(want))
    expect_equal("raw listing as cooked", listed(lupor(host, ["D:"], "D=" + cue).output),
                 listed(lupor(host, ["D:"], "D=" + image).output))


def case_criteria_duplicates_totals_threads(work, host):
    """Criteria on a CD (hidden, names, dates, sizes, directories); /DOPPELT
    across a CD and a FAT image; totals with 2048-byte clusters; eight
    threads print the bytes one does, with a directory drive beside."""
    image = sample_disc(work, "disc")
    fat = floppy(os.path.join(work, "a.img"))
    fat.add_file("README.TXT", b"fat readme", (2000, 1, 1, 0, 0, 0))
    fat.add_file("BIG.DAT", b"x", (2000, 1, 1, 0, 0, 0))
    folder = os.path.join(work, "c")
    os.makedirs(folder)
    with open(os.path.join(folder, "README.TXT"), "wb") as f:
        f.write(b"host")
    drives = "A=%s;C=%s;D=%s" % (fat.path, folder, image)
    cases = [
        (["-h"], ["D:\\SECRET.SYS"]),
        (["*.TXT"], ["D:\\DOC\\NOTES.TXT", "D:\\README.TXT"]),
        (["-N1.1.2000", "-D"], ["D:\\BIG.DAT", "D:\\DOC\\OLD\\EMPTY.DAT", "D:\\DOC\\OLD\\NOEXT", "D:\\LONGFILE.TEX",
                                "D:\\LUPORCDT.EST"]),
        (["-V1.1.1995"], ["D:\\DOC", "D:\\README.TXT"]),
        (["-gG4000"], ["D:\\BIG.DAT"]),
        (["-d"], ["D:\\DOC", "D:\\DOC\\OLD"]),
        (["-R"], ["D:\\DOC", "D:\\DOC\\OLD", "D:\\LUPORCDT.EST"]),
    ]
    for words, want in cases:
        r = lupor(host, ["D:"] + words, drives)
        expect_equal(" ".join(words), sorted(l[0] for l in listed(r.output)), want)
    r = lupor(host, ["A:", "C:", "D:", "/DOPPELT", "-D"], drives)
    expect_equal("duplicates across drives", sorted(l[0] for l in listed(r.output)),
                 ["A:\\BIG.DAT", "A:\\README.TXT", "C:\\README.TXT", "D:\\BIG.DAT", "D:\\README.TXT"])
    r = lupor(host, ["D:", "-D", "/GROESSE", "/BELEGT"], drives)
    sizes = [len(content) for _, content, _ in SAMPLE if content is not None]
    expect_equal("totals", occupied(r.output)[:2],
                 (sum(sizes), sum((s + BLOCK - 1) // BLOCK * BLOCK for s in sizes)))
    for words in (["A:", "C:", "D:"], ["D:", '"needle"'], ["D:", "C:", "/DOPPELT"], ["D:", "-h", "/GROESSE", "/BELEGT"]):
        one = lupor(host, words, drives)
        eight = subprocess.run([host] + words, env=dict(os.environ, TZ="UTC", LUPOR_DRIVES=drives, LUPOR_OUTPUT="dos",
                                                       LUPOR_THREADS="8"), capture_output=True, timeout=60, cwd="/")
        one_bytes = subprocess.run([host] + words, env=dict(os.environ, TZ="UTC", LUPOR_DRIVES=drives,
                                                           LUPOR_OUTPUT="dos", LUPOR_THREADS="1"),
                                   capture_output=True, timeout=60, cwd="/")
        expect_equal(" ".join(words) + ": eight threads", eight.stdout, one_bytes.stdout)
        expect_equal(" ".join(words) + ": something listed", len(listed(one.output)) > 0, True)


def case_read_only(work, host):
    """A change is refused as on a write-protected diskette: the entries are
    listed with the values they keep and the image is untouched; a batch
    file cannot be made on a CD drive, and still can on a directory drive."""
    image = sample_disc(work, "disc")
    before = digest(image)
    for change in (["+h"], ["-r"], ["+1.1.99"], ["+12:00:00"], ["+a", "+1.1.99"]):
        r = lupor(host, ["D:", "*.TXT"] + change, "D=" + image)
        expect_equal(" ".join(change) + ": exit code", r.exit_code, 2)
        expect_equal(" ".join(change) + ": values kept", [(l[1], l[3][0]) for l in listed(r.output)],
                     [("R", 1995), ("R", 1994)])
    expect_equal("image untouched", digest(image), before)
    folder = os.path.join(work, "c")
    os.makedirs(folder)
    drives = "D=%s;C=%s" % (image, folder)
    r = lupor(host, ["=GO.BAT:'COPY''", "D:", "*.TXT"], "D=" + image)
    expect_equal("batch on the CD: exit code", r.exit_code, 255)
    expect_equal("batch on the CD: message", b"Batchdatei konnte nicht" in r.output, True)
    r = lupor(host, ["=GO.BAT:'COPY''", "D:", "*.TXT"], drives, cwd=folder)
    expect_equal("batch on the directory drive: exit code", r.exit_code, 2)
    with open(os.path.join(folder, "GO.BAT"), "rb") as f:
        expect_equal("batch file", f.read().count(b"COPY D:\\"), 2)
    expect_equal("image untouched by batch attempts", digest(image), before)


# ---- Hostile images ------------------------------------------------------------


class Disc:
    """An image's bytes with its directory records found by name."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.data = bytearray(f.read())
        root = self.data[16 * BLOCK + 156:16 * BLOCK + 156 + 34]
        self.root = struct.unpack_from("<I", root, 2)[0]

    def records(self, extent):
        """(offset, identifier) of the records of the directory at `extent`."""
        size = struct.unpack_from("<I", self.data, extent * BLOCK + 10)[0]
        at, end, found = extent * BLOCK, extent * BLOCK + size, []
        while at < end:
            length = self.data[at]
            if length == 0:
                at = (at // BLOCK + 1) * BLOCK
                continue
            found.append((at, bytes(self.data[at + 33:at + 33 + self.data[at + 32]])))
            at += length
        return found

    def record(self, extent, name):
        for at, identifier in self.records(extent):
            if identifier.split(b";")[0] == name:
                return at
        raise Failure("no record %r" % name)

    def set_extent(self, at, extent):
        struct.pack_into("<I", self.data, at + 2, extent)
        struct.pack_into(">I", self.data, at + 6, extent)

    def set_size(self, at, size):
        struct.pack_into("<I", self.data, at + 10, size)
        struct.pack_into(">I", self.data, at + 14, size)

    def extent_of(self, at):
        return struct.unpack_from("<I", self.data, at + 2)[0]

    def save(self, path):
        with open(path, "wb") as f:
            f.write(self.data)


def subdirectory_to_root(disc):
    doc = disc.record(disc.root, b"DOC")
    disc.set_extent(disc.record(disc.extent_of(doc), b"OLD"), disc.root)


def subdirectory_to_parent(disc):
    doc = disc.record(disc.root, b"DOC")
    disc.set_extent(disc.record(disc.extent_of(doc), b"OLD"), disc.extent_of(doc))


def two_records_one_directory(disc):
    doc = disc.record(disc.root, b"DOC")
    old = disc.record(disc.extent_of(doc), b"OLD")
    # README's record turns into a second record of DOC\OLD.
    readme = disc.record(disc.root, b"README.TXT")
    disc.data[readme + 25] |= 0x02
    disc.set_extent(readme, disc.extent_of(old))
    disc.set_size(readme, BLOCK)


def extent_past_the_end(disc):
    disc.set_extent(disc.record(disc.root, b"BIG.DAT"), len(disc.data) // BLOCK + 10)


def size_that_overflows(disc):
    disc.set_size(disc.record(disc.root, b"BIG.DAT"), 0xFFFFFFFF)
    disc.set_extent(disc.record(disc.root, b"BIG.DAT"), 0xFFFFFFF0)


def directory_of_huge_size(disc):
    disc.set_size(disc.record(disc.root, b"DOC"), 0xFFFFF800)


def cut_in_the_middle(disc):
    del disc.data[len(disc.data) // 2:]


HOSTILE = [subdirectory_to_root, subdirectory_to_parent, two_records_one_directory, extent_past_the_end,
           size_that_overflows, directory_of_huge_size, cut_in_the_middle]


def case_hostile_images(work, host):
    """Loops in the tree, two records of one directory, extents past the
    end, sizes that overflow and an image cut short end cleanly: the report
    comes, each entry at most once, no content from outside the image;
    a cue sheet naming a missing image or no data track is refused."""
    image = sample_disc(work, "disc")
    for damage in HOSTILE:
        disc = Disc(image)
        damage(disc)
        path = os.path.join(work, damage.__name__ + ".iso")
        disc.save(path)
        for words in (["D:"], ["D:", '"NEEDLE"'], ["D:", '"hello"', "/DOPPELT"], ["D:", "+r", "+1.1.99"],
                      ["D:", "-D", "/GROESSE", "/BELEGT"]):
            r = lupor(host, words, "D=" + path)
            what = "%s, %s" % (damage.__name__, " ".join(words))
            paths = [l[0] for l in listed(r.output)]
            expect_equal(what + ": report " + r.error, b"gefunden." in report_of(r.output), True)
            expect_equal(what + ": each entry once", len(paths), len(set(paths)))
            # Every name of the disc is its own: a record shown under two
            # directories was read for both.
            names = [p.rsplit("\\", 1)[1] for p in paths]
            expect_equal(what + ": each record once", sorted(names), sorted(set(names)))
            expect_equal(what + ": not deeper than the tree", max([p.count("\\") for p in paths] + [0]) <= 3, True)
            if words[1:] == ['"NEEDLE"'] and damage in (extent_past_the_end, size_that_overflows):
                expect_equal(what + ": nothing read from outside", "D:\\BIG.DAT" in paths, False)
    for name, text in (("missing.cue", 'FILE "nothere.bin" BINARY\n TRACK 01 MODE1/2352\n INDEX 01 00:00:00\n'),
                       ("audio.cue", 'FILE "disc.iso" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n')):
        cue = os.path.join(work, name)
        with open(cue, "w") as f:
            f.write(text)
        r = lupor(host, ["D:"], "D=" + cue)
        expect_equal(name + ": exit code", r.exit_code, 255)
        expect_equal(name + ": message " + r.error, "ist kein CD-Abbild" in r.error or "Cue-Datei" in r.error, True)


def both_ways(size, value):
    """A number in both byte orders, as descriptors and records hold them."""
    code = {2: "H", 4: "I"}[size]
    return struct.pack("<" + code, value) + struct.pack(">" + code, value)


def record_bytes(identifier, flags, extent, size):
    length = 33 + len(identifier) + (1 - len(identifier) % 2)
    head = bytes([length, 0]) + both_ways(4, extent) + both_ways(4, size) + bytes([121, 3, 4, 5, 6, 8, 0, flags, 0, 0])
    return (head + both_ways(2, 1) + bytes([len(identifier)]) + identifier).ljust(length, b"\0")


def sparse_disc(path, label, records, directory_blocks, blocks, data):
    """A volume of `blocks` blocks written at its offsets only: the primary
    descriptor and terminator, the root (at block 20) with `records` (each
    one that does not fit a block moved to the next) and `data` {offset:
    bytes}; the rest is a hole of the file."""
    root = record_bytes(b"\0", 2, 20, directory_blocks * BLOCK)
    directory = bytearray()
    for r in [root, record_bytes(b"\1", 2, 20, directory_blocks * BLOCK)] + records:
        if len(directory) % BLOCK + len(r) > BLOCK:
            directory += bytes(BLOCK - len(directory) % BLOCK)
        directory += r
    assert len(directory) <= directory_blocks * BLOCK
    descriptor = bytearray(BLOCK)
    descriptor[0:7] = b"\1CD001\1"
    descriptor[8:72] = b" " * 32 + label.ljust(32)
    descriptor[80:88] = both_ways(4, blocks)
    descriptor[120:132] = both_ways(2, 1) + both_ways(2, 1) + both_ways(2, BLOCK)
    descriptor[156:156 + len(root)] = root
    descriptor[813:829] = b"2021030405060700"
    with open(path, "wb") as f:
        f.truncate(blocks * BLOCK)
        for offset, content in [(16 * BLOCK, bytes(descriptor)), (17 * BLOCK, b"\xffCD001\1"),
                                (20 * BLOCK, bytes(directory))] + sorted(data.items()):
            f.seek(offset)
            f.write(content)
    return path


def case_file_over_4_gib_in_extents(work, host):
    """A file of more than 4 GiB in 2,049 extents (the flag of more extents
    on all records but the last): its size in the listing, in /GROESSE and
    /BELEGT is the sum isoinfo -l shows over its records, and a text in its
    last extent, past the first 4 GiB, is found by the content search,
    which reads the whole file. The 2,048 extents of 2 MiB all lie on the
    same blocks (a hole of the image file), so the image holds some 100 KB
    and the search reads the 4 GiB from 2 MiB of cache."""
    piece, count, directory_blocks = 2 * 1024 * 1024, 2048, 48
    shared = 20 + directory_blocks
    last = shared + piece // BLOCK
    records = [record_bytes(b"HUGE.DAT;1", 0x80, shared, piece) for _ in range(count)]
    records += [record_bytes(b"HUGE.DAT;1", 0, last, BLOCK), record_bytes(b"SMALL.TXT;1", 0, last + 1, 5)]
    image = sparse_disc(os.path.join(work, "huge.iso"), b"HUGE", records, directory_blocks, last + 2,
                        {last * BLOCK + 1000: b"FARNEEDLE", (last + 1) * BLOCK: b"small"})
    size = count * piece + BLOCK
    rows = [row.split() for row in run_tool("isoinfo", "-l", "-i", image).decode("latin-1").splitlines()]
    expect_equal("isoinfo: the records of HUGE.DAT", (sum(int(r[4]) for r in rows if r and r[-1] == "HUGE.DAT;1"),
                                                        sum(1 for r in rows if r and r[-1] == "HUGE.DAT;1")),
                 (size, count + 1))
    drives = "D=" + image
    r = lupor(host, ["D:", "-D", "/GROESSE", "/BELEGT"], drives)
    expect_equal("listing", [l[:3] for l in listed(r.output)],
                 [("D:\\HUGE", "V", 0), ("D:\\HUGE.DAT", "R", size), ("D:\\SMALL.TXT", "R", 5)])
    expect_equal("totals", occupied(r.output)[:2], (size + 5, size + BLOCK))
    r = lupor(host, ["D:", "-D", '"FARNEEDLE"'], drives)
    expect_equal("content search", [l[0] for l in listed(r.output)], ["D:\\HUGE.DAT"])


CASES = {name[5:]: function for name, function in sorted(globals().items()) if name.startswith("case_")}


def main():
    return cases_main(__doc__, CASES, "cd", ("genisoimage", "xorriso", "isoinfo", "mformat"))


if __name__ == "__main__":
    sys.exit(main())
