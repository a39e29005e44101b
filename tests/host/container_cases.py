#!/usr/bin/env python3
"""Cases of the host build entering containers (/INSIDE): archives made by
tools nobody here wrote (zip, Python's zipfile, 7z, gcab), in a host
tree given as drive C:, with the tools as the oracle: Python's zipfile and
zipinfo for ZIP names, sizes, stamps and stored DOS attributes, bsdtar -tv
for the others, unzip -p piped to grep for content. Hostile archives must
end cleanly, and nothing is ever written.

Usage: container_cases.py --host LUPOR-EN CASE...
       container_cases.py --list
"""
import argparse
import hashlib
import os
import re
import resource
import shutil
import subprocess
import struct
import sys
import tempfile
import zipfile
import zlib

RUN_SECONDS = 30
TOOL_ENV = dict(os.environ, TZ="UTC")


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from image_drive_cases import Failure, paused_run  # noqa: E402


def expect_equal(what, got, want):
    if got != want:
        raise Failure("%s\n  got:  %r\n  want: %r" % (what, got, want))


def run_tool(*command, cwd=None):
    result = subprocess.run(command, env=TOOL_ENV, cwd=cwd, capture_output=True, timeout=60)
    if result.returncode != 0:
        raise Failure("%s failed: %s" % (" ".join(command), result.stderr.decode(errors="replace")))
    return result.stdout


def lupor(host, root, words, drives=None, descriptors=None, memory=None):
    """A run on drive C: = root unless `drives` gives the drive table;
    `descriptors` limits the files it may open, `memory` its address space
    in bytes (ulimit -n, ulimit -v)."""
    env = dict(os.environ, TZ="UTC", LUPOR_DRIVES=drives or "C=" + root)
    env.pop("LUPOR_OUTPUT", None)

    def limit():
        if descriptors:
            resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))
        if memory:
            resource.setrlimit(resource.RLIMIT_AS, (memory, memory))

    try:
        result = subprocess.run([host] + words, env=env, cwd=root, capture_output=True, timeout=RUN_SECONDS,
                                stdin=subprocess.DEVNULL, preexec_fn=limit)
    except subprocess.TimeoutExpired:
        raise Failure("%s did not end within %d seconds" % (" ".join(words), RUN_SECONDS))
    if result.returncode < 0:
        raise Failure("%s ended by signal %d" % (" ".join(words), -result.returncode))
    return result


LINE = re.compile(r"^  (C:\\\S*)(?: \[([A-Z]*)\])?(?: (\d+) Byte)?(?: - (\d+)/(\d+)/(\d+))?(?: - (\d+):(\d+):(\d+))?$")


def listing(result):
    """The listing lines as (path, attributes, size, (y, m, d, h, mi, s))."""
    rows = []
    for line in result.stdout.decode("utf-8").split("\n"):
        line = line.rstrip()
        m = LINE.match(line)
        if not m:
            continue
        stamp = None
        if m.group(4):
            stamp = (int(m.group(6)), int(m.group(4)), int(m.group(5)), int(m.group(7)), int(m.group(8)),
                     int(m.group(9)))
        rows.append((m.group(1), m.group(2), int(m.group(3)) if m.group(3) else None, stamp))
    return rows


def paths(result):
    return [row[0] for row in listing(result)]


def tree_digest(root):
    digest = hashlib.sha256()
    for directory, dirs, files in sorted(os.walk(root)):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                digest.update(path.encode() + b"\0" + f.read())
            digest.update(str(os.stat(path).st_mtime_ns).encode())
    return digest.hexdigest()


def even(stamp):
    y, m, d, h, mi, s = stamp
    return (y, m, d, h, mi, s - s % 2)


def dos_attributes(bits):
    return "".join(letter for bit, letter in ((0x10, "D"), (0x01, "R"), (0x02, "H"), (0x04, "S"), (0x20, "A"))
                   if bits & bit)


def python_zip(path, members):
    """A ZIP written by Python's zipfile with DOS attributes and stamps set:
    members are (name, stamp, attribute bits, content)."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, stamp, attributes, content in members:
            info = zipfile.ZipInfo(name, stamp)
            info.create_system = 0  # MS-DOS: the low byte of the external attributes holds them
            info.external_attr = attributes
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, content)


# ---- Cases -----------------------------------------------------------------


def case_zip_listing_matches_the_tools(host, work):
    """A ZIP of Python's zipfile (stored DOS attributes and stamps) and one of
    zip -r: listed below the archive in central directory order with the
    names, sizes, attributes and stamps the tools read back."""
    root = os.path.join(work, "c")
    os.makedirs(os.path.join(root, "disks"))
    members = [("ZED.TXT", (1994, 3, 5, 9, 5, 0), 0x21, b"last letter first\n"),
               ("HIDDEN.SYS", (1990, 1, 2, 3, 4, 6), 0x06, b"x" * 700),
               ("APPS/", (1993, 12, 31, 23, 58, 0), 0x10, b""),
               ("APPS/SETUP.EXE", (1992, 6, 7, 8, 9, 10), 0x20, b"MZ" + b"\0" * 3000),
               ("ALPHA.DOC", (2001, 1, 31, 0, 0, 0), 0x01, b"read only\n")]
    python_zip(os.path.join(root, "disks", "game1.zip"), members)
    source = os.path.join(work, "src")
    os.makedirs(os.path.join(source, "docs"))
    for name, content in (("docs/readme.txt", b"hello\n"), ("b.dat", b"\1" * 5000), ("a.bat", b"@echo off\n")):
        with open(os.path.join(source, name), "wb") as f:
            f.write(content)
    # Even seconds: zip rounds a stamp up to DOS's two seconds, zipinfo shows
    # the exact time it keeps beside it.
    for directory, dirs, files in os.walk(source):
        for name in dirs + files:
            os.utime(os.path.join(directory, name), (760000000, 760000000))
    run_tool("zip", "-q", "-r", os.path.join(root, "disks", "tools.zip"), "b.dat", "docs", "a.bat", cwd=source)

    before = tree_digest(root)
    rows = listing(lupor(host, root, ["C:", "/INSIDE"]))
    by_path = {row[0]: row for row in rows}
    game = "C:\\DISKS\\GAME1.ZIP"
    expect_equal("the archive as a directory entry", by_path[game][1:3], ("DA", 0))
    inside = [row for row in rows if row[0].startswith(game + "\\")]
    with zipfile.ZipFile(os.path.join(root, "disks", "game1.zip")) as z:
        want = []
        for info in z.infolist():
            name = info.filename.rstrip("/")
            is_dir = info.filename.endswith("/")
            want.append((game + "\\" + name.replace("/", "\\"), dos_attributes(info.external_attr & 0xFF),
                         0 if is_dir else info.file_size, even(info.date_time)))
    # The root's members in the central directory's order, each directory
    # followed by its own entries.
    order = [w for w in want if "\\" not in w[0][len(game) + 1:]]
    expected = []
    for w in order:
        expected.append(w)
        if "D" in w[1]:
            expected += [v for v in want if v[0].startswith(w[0] + "\\")]
    expect_equal("GAME1.ZIP as Python's zipfile reads it", inside, expected)

    tools = "C:\\DISKS\\TOOLS.ZIP"
    zipinfo = run_tool("zipinfo", "-T", os.path.join(root, "disks", "tools.zip")).decode()
    want = []
    for line in zipinfo.splitlines():
        fields = line.split()
        if len(fields) < 8 or not re.match(r"^\d{8}\.\d{6}$", fields[6]):
            continue
        t = fields[6]
        stamp = (int(t[0:4]), int(t[4:6]), int(t[6:8]), int(t[9:11]), int(t[11:13]), int(t[13:15]))
        name = fields[7].rstrip("/")
        want.append((name.upper().replace("/", "\\"), int(fields[3]) if not fields[7].endswith("/") else 0,
                     even(stamp)))
    got = [(row[0][len(tools) + 1:], row[2], row[3]) for row in rows if row[0].startswith(tools + "\\")]
    expect_equal("TOOLS.ZIP as zipinfo lists it", got, want)
    expect_equal("nothing written", tree_digest(root), before)


def case_told_by_bytes_not_by_name(host, work):
    """A ZIP named .DAT is entered, text named .ZIP stays a file; without the
    word a ZIP is a file with its size."""
    root = os.path.join(work, "c")
    os.makedirs(root)
    python_zip(os.path.join(root, "packed.dat"), [("IN.TXT", (1994, 1, 1, 0, 0, 0), 0x20, b"in\n")])
    with open(os.path.join(root, "fake.zip"), "wb") as f:
        f.write(b"PK but not really a zip\n")
    with open(os.path.join(root, "empty.zip"), "wb") as f:
        pass
    rows = {row[0]: row for row in listing(lupor(host, root, ["C:", "/INSIDE"]))}
    expect_equal("a ZIP named .DAT", rows["C:\\PACKED.DAT"][1], "DA")
    expect_equal("its member", "C:\\PACKED.DAT\\IN.TXT" in rows, True)
    expect_equal("text named .ZIP", rows["C:\\FAKE.ZIP"][1:3], ("A", 24))
    expect_equal("an empty .ZIP", rows["C:\\EMPTY.ZIP"][1:3], ("A", 0))
    plain = {row[0]: row for row in listing(lupor(host, root, ["C:"]))}
    expect_equal("without the word", sorted(plain), ["C:\\EMPTY.ZIP", "C:\\FAKE.ZIP", "C:\\PACKED.DAT"])
    expect_equal("a ZIP without the word", plain["C:\\PACKED.DAT"][1:3],
                 ("A", os.path.getsize(os.path.join(root, "packed.dat"))))


def case_content_and_masks_inside(host, work):
    """The content search decompresses members; masks and criteria pick
    members; what unzip -p piped to grep finds is what is found."""
    root = os.path.join(work, "c")
    os.makedirs(root)
    texts = {"ONE.TXT": b"a" * 100000 + b"the Needle here" + b"b" * 100000,
             "TWO.TXT": b"no such word\n" * 1000,
             "SUB/THREE.LOG": b"needle at the start\n",
             "SUB/FOUR.TXT": b"nee\ndle\n"}
    python_zip(os.path.join(root, "texts.zip"), [(n, (1995, 5, 5, 5, 5, 6), 0x20, c) for n, c in texts.items()])
    want = []
    for name in texts:
        piped = subprocess.run("unzip -p %s %s | grep -qi needle" % (os.path.join(root, "texts.zip"), name),
                               shell=True)
        if piped.returncode == 0:
            want.append("C:\\TEXTS.ZIP\\" + name.replace("/", "\\"))
    found = [row[0] for row in listing(lupor(host, root, ["C:", "/INSIDE", '"needle"', "/NA"])) if "D" not in row[1]]
    expect_equal("members holding the text", sorted(found), sorted(want))
    expect_equal("a mask inside", paths(lupor(host, root, ["C:", "*.LOG", "/INSIDE", "/N"])),
                 ["C:\\TEXTS.ZIP\\SUB\\THREE.LOG"])
    expect_equal("a size criterion inside", paths(lupor(host, root, ["C:", "*.TXT", "-gG150000", "/INSIDE", "/N"])),
                 ["C:\\TEXTS.ZIP\\ONE.TXT"])


def case_unreadable_members_are_told(host, work):
    """Members whose content cannot be read (encrypted by zip -P, bzip2 by
    zip -Z, LZMA by Python's zipfile) are each named on standard error by a
    content search, once; the readable ones are found as unzip -p | grep
    finds them, and a run without the search says nothing."""
    root = os.path.join(work, "c")
    source = os.path.join(work, "s")
    os.makedirs(root)
    os.makedirs(source)
    for name in ("plain.txt", "secret.txt", "packed.txt"):
        with open(os.path.join(source, name), "wb") as f:
            f.write(b"filler line\n" * 5000 + b"the needle\n")
    run_tool("zip", "-q", os.path.join(root, "plain.zip"), "plain.txt", cwd=source)
    run_tool("zip", "-q", "-P", "word", os.path.join(root, "locked.zip"), "secret.txt", cwd=source)
    run_tool("zip", "-q", "-Z", "bzip2", os.path.join(root, "bz.zip"), "packed.txt", cwd=source)
    with zipfile.ZipFile(os.path.join(root, "lzma.zip"), "w", zipfile.ZIP_LZMA) as z:
        z.write(os.path.join(source, "packed.txt"), "packed.txt")
    before = tree_digest(root)
    result = lupor(host, root, ["C:", "*.TXT", '"needle"', "/INSIDE", "/N"])
    expect_equal("the readable member found", paths(result), ["C:\\PLAIN.ZIP\\PLAIN.TXT"])
    told = sorted(result.stderr.decode().splitlines())
    unreadable = ["C:\\BZ.ZIP\\PACKED.TXT", "C:\\LOCKED.ZIP\\SECRET.TXT", "C:\\LZMA.ZIP\\PACKED.TXT"]
    expect_equal("each unreadable member told once", told,
                 ["lupor-en: %s cannot be read whole: its text is searched only as far as it can be read" % path
                  for path in unreadable])
    expect_equal("a listing says nothing", lupor(host, root, ["C:", "/INSIDE", "/N"]).stderr, b"")
    expect_equal("nothing written", tree_digest(root), before)


def case_short_of_descriptors(host, work):
    """Under a low limit on open files (ulimit -n) the containers kept open
    give way: every container is entered as without the limit, or, where a
    file or directory cannot be opened even so, it is named on standard
    error; none is shown as a plain file in silence."""
    root = os.path.join(work, "c")
    source = os.path.join(work, "s")
    os.makedirs(os.path.join(root, "DISKS"))
    os.makedirs(os.path.join(root, "ARC"))
    os.makedirs(source)
    with open(os.path.join(source, "a.txt"), "wb") as f:
        f.write(b"a file\n")
    for i in range(10):
        image = os.path.join(root, "DISKS", "D%d.IMG" % i)
        mtool("mformat", "-C", "-i", image, "-f", "1440", "::")
        mtool("mcopy", "-i", image, os.path.join(source, "a.txt"), "::/A.TXT")
    for i in range(3):
        run_tool("zip", "-q", os.path.join(root, "ARC", "Z%d.ZIP" % i), "a.txt", cwd=source)
    whole = set(paths(lupor(host, root, ["C:", "/INSIDE", "/N"])))
    expect_equal("every container entered without a limit", len(whole), 2 + 10 * 2 + 3 * 2)
    for descriptors in (12, 14, 16, 20):
        result = lupor(host, root, ["C:", "/INSIDE", "/N"], descriptors=descriptors)
        told = result.stderr.decode()
        for path in sorted(whole - set(paths(result))):
            named = [path[:cut] for cut in range(len(path), 2, -1) if cut == len(path) or path[cut] == "\\"]
            if not any(" %s cannot be read" % above in told for above in named):
                raise Failure("with %d descriptors %s is missing in silence (standard error: %r)" %
                              (descriptors, path, told))
    result = lupor(host, root, ["C:", "/INSIDE", "/N"], descriptors=16)
    expect_equal("all of it with 16 descriptors", (sorted(paths(result)), result.stderr), (sorted(whole), b""))


def sanitized(host):
    """Whether the program is built with AddressSanitizer or ThreadSanitizer."""
    with open(host, "rb") as f:
        image = f.read()
    return b"__asan_init" in image or b"__tsan_init" in image


def case_compressed_images_under_a_memory_limit(host, work):
    """A small ZIP of ten deflated 12 MiB diskette-sized FAT images (mkfs.fat,
    mcopy) is listed and searched whole under ulimit -v 100 MB as without
    it: the unpacked images the run keeps are bounded, and give way when
    memory runs short."""
    root = os.path.join(work, "c")
    source = os.path.join(work, "s")
    os.makedirs(root)
    os.makedirs(source)
    names = []
    for i in range(10):
        name = "D%d.IMG" % i
        image = os.path.join(source, name)
        with open(image, "wb") as f:
            f.truncate(12 << 20)
        run_tool("mkfs.fat", image)
        with open(os.path.join(source, "t.txt"), "wb") as f:
            f.write(b"needle %d\n" % i)
        mtool("mcopy", "-i", image, os.path.join(source, "t.txt"), "::/T.TXT")
        names.append(name)
    run_tool("zip", "-q", "-9", os.path.join(root, "MANY.ZIP"), *names, cwd=source)
    words = ["C:", "/INSIDE", '"needle"', "/NA"]
    whole = lupor(host, root, words)
    expect_equal("every image entered", sorted(p for p in paths(whole) if p.endswith("T.TXT")),
                 sorted("C:\\MANY.ZIP\\%s\\T.TXT" % name for name in names))
    if sanitized(host):
        return  # the sanitizers need more address space than the limit leaves
    limited = lupor(host, root, words, memory=100 << 20)
    expect_equal("the same under the limit", (limited.returncode, limited.stdout, limited.stderr),
                 (whole.returncode, whole.stdout, b""))


def case_changes_are_refused_inside(host, work):
    """+ changes and new stamps inside an archive are refused: listed with the
    old values, the archive's bytes unchanged; a batch line names the path
    through the archive."""
    root = os.path.join(work, "c")
    os.makedirs(root)
    python_zip(os.path.join(root, "a.zip"), [("F.TXT", (1994, 3, 5, 9, 5, 0), 0x20, b"f\n")])
    before = tree_digest(root)
    result = lupor(host, root, ["C:", "F.TXT", "/INSIDE", "+r", "+1/2/2000"])
    rows = listing(result)
    expect_equal("listed with the old values", rows, [("C:\\A.ZIP\\F.TXT", "A", 2, (1994, 3, 5, 9, 5, 0))])
    expect_equal("nothing written", tree_digest(root), before)
    result = lupor(host, root, ["C:", "F.TXT", "/INSIDE", "=:'TYPE'X'"])
    expect_equal("the batch line", [l for l in result.stdout.decode().splitlines() if l.startswith("TYPE")],
                 ["TYPE C:\\A.ZIP\\F.TXT X"])


def case_a_container_takes_changes_as_its_file(host, work):
    """A container, found as a directory (a ZIP, a FAT image, a ZIP inside
    that image), takes a + change of attributes on its file, or on its
    entry in the image, as a directory takes it, listed with the new
    values, and is entered still."""
    root = os.path.join(work, "c")
    os.makedirs(root)
    python_zip(os.path.join(root, "a.zip"), [("F.TXT", (1994, 3, 5, 9, 5, 0), 0x20, b"f\n")])
    image = os.path.join(root, "b.img")
    mtool("mformat", "-C", "-i", image, "-f", "1440", "::")
    mtool("mcopy", "-i", image, os.path.join(root, "a.zip"), "::/INNER.ZIP")
    # The image first takes the change inside it: once read-only, it is
    # written no more, as a write-protected diskette.
    for masks, want in ((["A.ZIP", "INNER.ZIP"], [("C:\\A.ZIP", "RDA"), ("C:\\B.IMG\\INNER.ZIP", "RDA")]),
                        (["B.IMG"], [("C:\\B.IMG", "RDA")])):
        rows = listing(lupor(host, root, ["C:"] + masks + ["/INSIDE", "+r"]))
        expect_equal("listed with the new values", [(row[0], row[1]) for row in rows], want)
    for name in ("a.zip", "b.img"):
        expect_equal(name + " read-only", os.stat(os.path.join(root, name)).st_mode & 0o222, 0)
    expect_equal("INNER.ZIP in the image", mtool("mattrib", "-i", image, "::/INNER.ZIP").decode().split()[:2], ["A", "R"])
    expect_equal("entered still", paths(lupor(host, root, ["C:", "F.TXT", "/INSIDE", "/N"])),
                 ["C:\\A.ZIP\\F.TXT", "C:\\B.IMG\\INNER.ZIP\\F.TXT"])


def case_image_drives_answer_as_without(host, work):
    """Containers entered on a host drive leave the drives over a FAT image
    (mformat, mcopy) and a CD image (genisoimage) as they are: each lists,
    searches and reads the same with /INSIDE as without."""
    root = os.path.join(work, "c")
    os.makedirs(root)
    python_zip(os.path.join(root, "a.zip"), [("F1.TXT", (2001, 2, 3, 4, 5, 6), 0x20, b"a needle in the zip")])
    staging = os.path.join(work, "files")
    os.makedirs(os.path.join(staging, "iso", "DOCS"))
    with open(os.path.join(staging, "f"), "wb") as f:
        f.write(b"MZ needle")
    image = os.path.join(work, "d.img")
    mtool("mformat", "-C", "-i", image, "-f", "1440", "::")
    mtool("mmd", "-i", image, "::/SUB")
    mtool("mmd", "-i", image, "::/SUB/DEEP")
    mtool("mcopy", "-i", image, os.path.join(staging, "f"), "::/SUB/INSTALL.EXE")
    mtool("mcopy", "-i", image, os.path.join(staging, "f"), "::/SUB/DEEP/README.TXT")
    with open(os.path.join(staging, "iso", "DOCS", "README.TXT"), "wb") as f:
        f.write(b"a needle on the disc")
    disc = os.path.join(work, "e.iso")
    run_tool("genisoimage", "-quiet", "-o", disc, os.path.join(staging, "iso"))
    drives = "C=%s;D=%s;E=%s" % (root, image, disc)
    entered = paths(lupor(host, root, ["C:", "F1.TXT", '"needle"', "/INSIDE", "/N"], drives))
    expect_equal("the host drive's container entered", entered, ["C:\\A.ZIP\\F1.TXT"])
    for words, want in (
            (["D:", "/NAS"], [b"D:\\SUB\\DEEP\\README.TXT", b"D:\\SUB\\INSTALL.EXE"]),
            (["D:\\SUB\\DEEP\\", '"needle"', "/NA"], [b"D:\\SUB\\DEEP\\README.TXT"]),
            (["E:", "/NAS"], [b"E:\\DOCS\\README.TXT"]),
            (["E:", '"needle"', "/NA"], [b"E:\\DOCS\\README.TXT"])):
        without = lupor(host, root, words, drives).stdout
        expect_equal(" ".join(words) + " found", [w for w in want if w in without], want)
        expect_equal(" ".join(words) + " with /INSIDE", lupor(host, root, words + ["/INSIDE"], drives).stdout,
                     without)


def case_device_names_inside_images_are_not_shown(host, work):
    """A FAT image (a name patched to CON.TXT in its directory, as mtools
    will not write it) and a CD image (NUL.TXT, AUX.DAT) hide a file named
    as a device inside a container as they do as drives: a path to it
    would open the device, and a content search would read standard
    input."""
    root = os.path.join(work, "c")
    os.makedirs(root)
    staging = os.path.join(work, "files")
    os.makedirs(os.path.join(staging, "iso"))
    with open(os.path.join(staging, "f"), "wb") as f:
        f.write(b"a needle here")
    image = os.path.join(root, "game.img")
    mtool("mformat", "-C", "-i", image, "-f", "1440", "::")
    for name in ("AAA.TXT", "KEPT.TXT"):
        mtool("mcopy", "-i", image, os.path.join(staging, "f"), "::/" + name)
    with open(image, "r+b") as f:
        bytes_ = f.read()
        f.seek(bytes_.index(b"AAA     TXT"))
        f.write(b"CON     TXT")
    for name in ("NUL.TXT", "AUX.DAT", "KEPT.TXT"):
        shutil.copy(os.path.join(staging, "f"), os.path.join(staging, "iso", name))
    disc = os.path.join(root, "disc.iso")
    run_tool("genisoimage", "-quiet", "-V", "LABEL", "-o", disc, os.path.join(staging, "iso"))
    inside = paths(lupor(host, root, ["C:", "/INSIDE", "/N"]))
    for drive, path in (("D", image), ("E", disc)):
        prefix = "C:\\" + os.path.basename(path).upper() + "\\"
        shown = [p[len(prefix):] for p in inside if p.startswith(prefix)]
        as_drive = lupor(host, root, [drive + ":", "/N"], "C=%s;%s=%s" % (root, drive, path)).stdout.decode().split()
        expect_equal(prefix + " as its drive shows it", shown,
                     [w[3:] for w in as_drive if w.startswith(drive + ":") and w[3:] != "LABEL"])
        expect_equal(prefix + " shown", shown, ["KEPT.TXT"])
    env = dict(os.environ, TZ="UTC", LUPOR_DRIVES="C=" + root)
    found = subprocess.run([host, "C:", '"needle"', "/INSIDE", "/N"], env=env, cwd=root, capture_output=True,
                           input=b"a needle typed", timeout=RUN_SECONDS).stdout.decode().split()
    expect_equal("content found inside", sorted(w for w in found if w.endswith(".TXT")),
                 ["C:\\DISC.ISO\\KEPT.TXT", "C:\\GAME.IMG\\KEPT.TXT"])


def case_library_formats_match_bsdtar(host, work):
    """7z made by 7z and CAB by gcab: names and sizes as bsdtar -tv lists
    them, and their content searched. (No tool here writes LZH: lhasa only
    reads it; the reader's own tests hold LZH headers of every level.)"""
    root = os.path.join(work, "c")
    os.makedirs(root)
    source = os.path.join(work, "src")
    os.makedirs(source)
    for name, content in (("alpha.txt", b"alpha needle\n"), ("beta.bin", b"\2" * 4000)):
        with open(os.path.join(source, name), "wb") as f:
            f.write(content)
    made = []
    if shutil.which("7z"):
        run_tool("7z", "a", "-bd", os.path.join(root, "seven.7z"), "alpha.txt", "beta.bin", cwd=source)
        made.append("SEVEN.7Z")
    if shutil.which("gcab"):
        run_tool("gcab", "-c", "-z", os.path.join(root, "cabinet.cab"), "alpha.txt", "beta.bin", cwd=source)
        made.append("CABINET.CAB")
    if not made:
        raise Failure("no tool made a 7z or CAB archive")
    rows = listing(lupor(host, root, ["C:", "/INSIDE"]))
    for archive in made:
        listed = run_tool("bsdtar", "-tvf", os.path.join(root, archive.lower())).decode()
        want = sorted((line.split()[-1].upper(), int(line.split()[4])) for line in listed.splitlines() if line)
        got = sorted((row[0][len("C:\\" + archive) + 1:], row[2]) for row in rows
                     if row[0].startswith("C:\\" + archive + "\\"))
        expect_equal(archive + " as bsdtar lists it", got, want)
    found = paths(lupor(host, root, ["C:", "ALPHA.TXT", '"needle"', "/INSIDE", "/N"]))
    expect_equal("content in each", found, ["C:\\%s\\ALPHA.TXT" % a for a in sorted(made, key=lambda a: [
        row[0] for row in rows].index("C:\\" + a))])


def case_hostile_archives_end_cleanly(host, work):
    """Names that climb out, device names, control characters and slashes; a
    bomb that declares far more than it holds; a cut archive: each run ends
    in time with nothing written, the safe names shown, what climbs left out."""
    root = os.path.join(work, "c")
    os.makedirs(root)
    stamp = (1994, 1, 1, 0, 0, 0)
    python_zip(os.path.join(root, "names.zip"),
               [("../OUT.TXT", stamp, 0x20, b"climb"), ("A/../../UP.TXT", stamp, 0x20, b"climb"),
                ("CON", stamp, 0x20, b"device"), ("BEL\x07.TXT", stamp, 0x20, b"control"),
                ("/ABS.TXT", stamp, 0x20, b"absolute"), ("OK.TXT", stamp, 0x20, b"fine")])
    with zipfile.ZipFile(os.path.join(root, "bomb.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("ZEROS.BIN", b"\0" * (64 << 20))
    with open(os.path.join(root, "bomb.zip"), "rb") as f:
        whole = f.read()
    with open(os.path.join(root, "cut.zip"), "wb") as f:
        f.write(whole[:len(whole) // 2])
    before = tree_digest(root)
    result = lupor(host, root, ["C:", "/INSIDE", '"needle"', "/N"])
    result = lupor(host, root, ["C:", "/INSIDE", "/N"])
    listed = paths(result)
    expect_equal("the cut archive told about", [line for line in result.stderr.decode().splitlines() if "CUT.ZIP" in line],
                 ["lupor-en: C:\\CUT.ZIP cannot be read whole: what can be read of it is shown"])
    inside = [p[len("C:\\NAMES.ZIP\\"):] for p in listed if p.startswith("C:\\NAMES.ZIP\\")]
    for name in inside:
        if ".." in name or "\\" in name or any(ord(c) < 32 for c in name) or name.split(".")[0] == "CON":
            raise Failure("unsafe name shown: %r" % name)
    expect_equal("the plain names kept", "OK.TXT" in inside and "ABS.TXT" in inside, True)
    expect_equal("what climbs is left out", any("OUT" in n or "UP" in n for n in inside), False)
    expect_equal("the bomb's member listed", "C:\\BOMB.ZIP\\ZEROS.BIN" in listed, True)
    expect_equal("nothing written", tree_digest(root), before)


def zip64_declaring(path, declared, content=b"a needle here"):
    """A ZIP of one deflated member NAME.TXT whose zip64 fields declare
    `declared` bytes of content, whatever it holds."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = packer.compress(content) + packer.flush()
    crc = zlib.crc32(content)
    name = b"NAME.TXT"
    extra = struct.pack("<HHQQ", 1, 16, declared, len(packed))
    local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 45, 0, 8, 0, 0x21, crc, 0xFFFFFFFF, 0xFFFFFFFF, len(name),
                        len(extra)) + name + extra + packed
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 45, 45, 0, 8, 0, 0x21, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                          len(name), len(extra), 0, 0, 0, 0x20, 0) + name + extra
    end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 1, 1, len(central), len(local), 0)
    with open(path, "wb") as f:
        f.write(local + central + end)


def case_impossible_declared_sizes(host, work):
    """A member declaring 2^62 bytes is listed with them (as unzip -l lists
    it); one declaring 2^63 - 1, 2^63 or 2^64 - 1 bytes, sizes no file has,
    is left out and its archive named on standard error, not dropped in
    silence; a content search over them all ends, nothing written."""
    root = os.path.join(work, "c")
    os.makedirs(root)
    for name, declared in (("E62", 1 << 62), ("MAX", (1 << 63) - 1), ("E63", 1 << 63), ("E64", (1 << 64) - 1)):
        zip64_declaring(os.path.join(root, name + ".ZIP"), declared)
    before = tree_digest(root)
    result = lupor(host, root, ["C:", "/INSIDE", "/NS"])
    rows = {row[0]: row[2] for row in listing(result)}
    expect_equal("the plausible size listed", rows.get("C:\\E62.ZIP\\NAME.TXT"), 1 << 62)
    expect_equal("what no file can be left out", sorted(p for p in rows if p.endswith("NAME.TXT")),
                 ["C:\\E62.ZIP\\NAME.TXT"])
    expect_equal("their archives told about", sorted(result.stderr.decode().splitlines()),
                 ["lupor-en: C:\\%s.ZIP cannot be read whole: what can be read of it is shown" % name
                  for name in ("E63", "E64", "MAX")])
    lupor(host, root, ["C:", "/INSIDE", '"needle"', "/N"])
    expect_equal("nothing written", tree_digest(root), before)


def case_nested_containers_to_a_bounded_depth(host, work):
    """A ZIP holding a stored ZIP holding a diskette image (mformat) holding a
    ZIP, and a deflated ZIP beside it: each entered, content found at the
    bottom as unzip -p | grep finds it; a chain of ZIPs in ZIPs is entered
    four containers deep, and the fifth is a file."""
    root = os.path.join(work, "c")
    source = os.path.join(work, "s")
    os.makedirs(root)
    os.makedirs(source)
    with open(os.path.join(source, "deep.txt"), "wb") as f:
        f.write(b"a deep needle\n" * 50)
    run_tool("zip", "-q", "-9", "inner.zip", "deep.txt", cwd=source)
    image = os.path.join(source, "disk.img")
    mtool("mformat", "-C", "-i", image, "-f", "1440", "::")
    mtool("mcopy", "-i", image, os.path.join(source, "inner.zip"), "::/INNER.ZIP")
    run_tool("zip", "-q", "-0", "stored.zip", "disk.img", cwd=source)
    run_tool("zip", "-q", "-9", os.path.join(root, "outer.zip"), "stored.zip", "inner.zip", cwd=source)
    shutil.copy(os.path.join(source, "inner.zip"), os.path.join(source, "l1.zip"))
    for i in range(2, 7):
        run_tool("zip", "-q", "l%d.zip" % i, "l%d.zip" % (i - 1), cwd=source)
    shutil.copy(os.path.join(source, "l6.zip"), root)
    rows = {r[0]: r for r in listing(lupor(host, root, ["C:", "/INSIDE", "/NAS"]))}
    bottom = "C:\\OUTER.ZIP\\STORED.ZIP\\DISK.IMG\\INNER.ZIP\\DEEP.TXT"
    for directory in ("C:\\OUTER.ZIP\\STORED.ZIP", "C:\\OUTER.ZIP\\STORED.ZIP\\DISK.IMG",
                      "C:\\OUTER.ZIP\\STORED.ZIP\\DISK.IMG\\INNER.ZIP", "C:\\OUTER.ZIP\\INNER.ZIP"):
        expect_equal(directory + " entered", rows.get(directory, (None, None))[1], "DA")
    expect_equal("the bottom file", rows[bottom][1:3], ("A", 700))
    chain = "C:\\L6.ZIP\\L5.ZIP\\L4.ZIP\\L3.ZIP"
    expect_equal("four containers deep", rows[chain][1], "DA")
    expect_equal("the fifth is a file", rows[chain + "\\L2.ZIP"][1], "A")
    found = [r[0] for r in listing(lupor(host, root, ["C:", "DEEP.TXT", '"needle"', "/INSIDE", "/NA"]))]
    expect_equal("content at the bottom", sorted(found), sorted([bottom, "C:\\OUTER.ZIP\\INNER.ZIP\\DEEP.TXT"]))
    duplicates = paths(lupor(host, root, ["C:", "DEEP.TXT", "/INSIDE", "/DUP", "/N"]))
    expect_equal("the same name in two containers", duplicates, [bottom, "C:\\OUTER.ZIP\\INNER.ZIP\\DEEP.TXT"])


def case_cd_images_match_isoinfo(host, work):
    """A disc made by genisoimage, bare and deflated inside a ZIP: its paths
    as isoinfo -f lists them, files read-only, content found through both."""
    root = os.path.join(work, "c")
    source = os.path.join(work, "s")
    os.makedirs(root)
    os.makedirs(os.path.join(source, "docs"))
    for name, content in (("docs/readme.txt", b"a cd needle\n"), ("top.txt", b"top\n"), ("big.dat", b"z" * 70000)):
        with open(os.path.join(source, name), "wb") as f:
            f.write(content)
    disc = os.path.join(root, "game.iso")
    run_tool("genisoimage", "-quiet", "-o", disc, source)
    run_tool("zip", "-q", "-j", "-9", os.path.join(root, "cd.zip"), disc)
    rows = listing(lupor(host, root, ["C:", "/INSIDE", "/NAS"]))
    want = sorted(line.strip().split(";")[0].replace("/", "\\")
                  for line in run_tool("isoinfo", "-f", "-i", disc).decode().splitlines() if line.strip())
    for prefix in ("C:\\GAME.ISO", "C:\\CD.ZIP\\GAME.ISO"):
        got = sorted(r[0][len(prefix):] for r in rows if r[0].startswith(prefix + "\\"))
        expect_equal(prefix + " as isoinfo -f lists it", got, want)
    by_path = {r[0]: r for r in rows}
    expect_equal("a file of the disc", by_path["C:\\CD.ZIP\\GAME.ISO\\BIG.DAT"][1:3], ("R", 70000))
    found = sorted(r[0] for r in listing(lupor(host, root, ["C:", "*.TXT", '"needle"', "/INSIDE", "/NA"])))
    expect_equal("content on the disc", found,
                 ["C:\\CD.ZIP\\GAME.ISO\\DOCS\\README.TXT", "C:\\GAME.ISO\\DOCS\\README.TXT"])


MTOOLS_ENV = dict(TOOL_ENV, MTOOLS_NO_VFAT="1", MTOOLS_SKIP_CHECK="1")


def mtool(*command):
    result = subprocess.run(command, env=MTOOLS_ENV, capture_output=True, timeout=60)
    if result.returncode != 0:
        raise Failure("%s failed: %s" % (" ".join(command), result.stderr.decode(errors="replace")))
    return result.stdout


def mdir_rows(image, prefix):
    """What mdir -/ -a lists of an image: (path, size, (y, m, d, h, mi)),
    "." and ".." left out, directories with size 0."""
    rows, directory = [], None
    for line in mtool("mdir", "-/", "-a", "-i", image, "::").decode("cp437").splitlines():
        if line.startswith("Directory for ::/"):
            directory = line[len("Directory for ::/"):].strip().replace("/", "\\")
            continue
        m = re.match(r"^(.{8}) (.{3}) +(<DIR>|\d+) +(\d{4})-(\d\d)-(\d\d) +(\d+):(\d\d)", line)
        if directory is None or not m:
            continue
        name = m.group(1).strip() + ("." + m.group(2).strip() if m.group(2).strip() else "")
        if name in (".", ".."):
            continue
        path = prefix + "\\" + (directory + "\\" if directory else "") + name
        size = 0 if m.group(3) == "<DIR>" else int(m.group(3))
        rows.append((path, size, tuple(int(m.group(i)) for i in range(4, 9))))
    return sorted(rows)


def case_fat_images_match_mdir(host, work):
    """Diskette images made with mformat and mcopy, a partitioned disk whose
    FAT volume lies behind an MBR: names, sizes and stamps as mdir lists
    them, attributes as mattrib sets them, content as mtype | grep finds it;
    a text named .IMG stays a file."""
    root = os.path.join(work, "c")
    os.makedirs(os.path.join(root, "disks"))
    staging = os.path.join(work, "files")
    os.makedirs(staging)
    images = []
    for i in range(3):
        image = os.path.join(root, "disks", "game%d.img" % i)
        mtool("mformat", "-C", "-i", image, "-f", "1440", "::")
        mtool("mmd", "-i", image, "::/SUB")
        for name, content, when in (("INSTALL.EXE", b"MZ needle %d" % i, "1994-03-05 09:05:04"),
                                    ("SUB/DATA.DAT", b"x" * (1000 + i), "1995-06-07 10:11:12")):
            host_file = os.path.join(staging, "f")
            with open(host_file, "wb") as f:
                f.write(content)
            subprocess.run(["touch", "-d", when, host_file], check=True, env=TOOL_ENV)
            mtool("mcopy", "-o", "-m", "-i", image, host_file, "::/" + name)
        mtool("mattrib", "-i", image, "+r", "+h", "::/SUB/DATA.DAT")
        images.append(("C:\\DISKS\\GAME%d.IMG" % i, image))
    disk = os.path.join(root, "disks", "hd.img")
    subprocess.run(["truncate", "-s", "8M", disk], check=True)
    subprocess.run(["sfdisk", "-q", disk], input=b"label: dos\nstart=2048, type=6\n", check=True)
    mtool("mformat", "-i", disk + "@@1M", "-T", str(8 * 2048 - 2048), "-h", "16", "-s", "32", "::")
    with open(os.path.join(staging, "p"), "wb") as f:
        f.write(b"in the partition\n")
    mtool("mcopy", "-m", "-i", disk + "@@1M", os.path.join(staging, "p"), "::/PART.TXT")
    with open(os.path.join(root, "disks", "notes.img"), "wb") as f:
        f.write(b"just text\n" * 100)
    before = tree_digest(root)
    rows = listing(lupor(host, root, ["C:", "/INSIDE"]))
    for prefix, image in images + [("C:\\DISKS\\HD.IMG", disk + "@@1M")]:
        got = sorted((r[0], r[2], r[3][:5]) for r in rows if r[0].startswith(prefix + "\\"))
        expect_equal(prefix + " as mdir lists it", got, mdir_rows(image, prefix))
    by_path = {r[0]: r for r in rows}
    expect_equal("attributes set by mattrib", by_path["C:\\DISKS\\GAME1.IMG\\SUB\\DATA.DAT"][1], "RHA")
    expect_equal("an image as a directory entry", by_path["C:\\DISKS\\HD.IMG"][1:3], ("DA", 0))
    expect_equal("text named .IMG", by_path["C:\\DISKS\\NOTES.IMG"][1:3], ("A", 1000))
    found = [r[0] for r in listing(lupor(host, root, ["C:", "*.EXE", '"needle"', "/INSIDE", "/NA"]))]
    want = sorted(p + "\\INSTALL.EXE" for p, image in images
                  if b"needle" in mtool("mtype", "-i", image, "::/INSTALL.EXE"))
    expect_equal("content as mtype finds it", sorted(found), want)
    expect_equal("nothing written", tree_digest(root), before)


def case_stored_names_of_devices_are_not_shown(host, work):
    """Entries of a FAT image (mformat, mcopy, then stored names set in its
    root directory) and of a CD image (genisoimage) whose names are DOS
    devices (CON, AUX.TXT, LPT1) or hold a slash or a control character are
    not shown, as on an image drive, bare or inside a ZIP; mdir and isoinfo
    show they are there. Nothing is written."""
    root = os.path.join(work, "c")
    source = os.path.join(work, "s")
    os.makedirs(root)
    os.makedirs(source)
    image = os.path.join(source, "names.img")
    mtool("mformat", "-C", "-i", image, "-f", "1440", "::")
    stored = {"F1.TXT": b"CON        ", "F2.TXT": b"AUX     TXT", "F3.TXT": b"A/B     TXT", "F4.TXT": b"\x1bE      TXT",
              "OK.TXT": b"OK      TXT"}
    for name in stored:
        with open(os.path.join(source, name), "wb") as f:
            f.write(b"a needle\n")
        mtool("mcopy", "-i", image, os.path.join(source, name), "::/" + name)
    with open(image, "r+b") as f:
        f.seek(19 * 512)  # the root directory of a 1.44 MB diskette
        entries = f.read(14 * 512)
        for name, raw in stored.items():
            plain = name.split(".")[0].ljust(8).encode() + name.split(".")[1].encode()
            at = entries.find(plain)
            f.seek(19 * 512 + at)
            f.write(raw)
    shown = [line for line in run_tool("mdir", "-i", image, "::").decode(errors="replace").splitlines()
             if line.startswith(("CON ", "AUX ", "A/B "))]
    expect_equal("mdir shows the device names", len(shown), 3)
    shutil.copy(image, os.path.join(root, "NAMES.IMG"))
    run_tool("zip", "-q", "-0", os.path.join(root, "WRAP.ZIP"), "names.img", cwd=source)
    disc = os.path.join(source, "disc")
    os.makedirs(disc)
    for name in ("CON.TXT", "LPT1", "OK.TXT"):
        with open(os.path.join(disc, name), "wb") as f:
            f.write(b"a needle\n")
    run_tool("genisoimage", "-quiet", "-o", os.path.join(root, "DISC.ISO"), disc)
    before = tree_digest(root)
    files = sorted(row[0] for row in listing(lupor(host, root, ["C:", "/INSIDE", "/NA"])) if "D" not in row[1])
    expect_equal("only the plain names", files,
                 ["C:\\DISC.ISO\\OK.TXT", "C:\\NAMES.IMG\\OK.TXT", "C:\\WRAP.ZIP\\NAMES.IMG\\OK.TXT"])
    expect_equal("no change reaches them", paths(lupor(host, root, ["C:", "CON", "AUX.TXT", "+h", "/INSIDE", "/N"])),
                 [])
    expect_equal("nothing written", tree_digest(root), before)


def total_line(result, label):
    """The number of a totals line of the report ("The Files use    on Diskette  : 6144 Byte")."""
    for line in result.stdout.decode("utf-8").splitlines():
        m = re.match(r"^The Files? uses? +%s *: (\d+) Byte" % re.escape(label), line)
        if m:
            return int(m.group(1))
    raise Failure("no total %r in:\n%s" % (label, result.stdout.decode("utf-8", "replace")))


def round_up(size, unit):
    return -(-size // unit) * unit


def case_totals_take_each_containers_room(host, work):
    """/USES counts a file of a FAT image in the image's clusters (minfo), of
    a CD image in 2048-byte blocks, a ZIP member by its compressed size
    (zipinfo), a host file in the host's blocks; /USESFD and the diskette
    count take every file's own size, as copied onto diskettes."""
    root = os.path.join(work, "c")
    source = os.path.join(work, "s")
    os.makedirs(root)
    os.makedirs(source)
    sizes = {"A.TXT": 100, "B.TXT": 3000, "C.TXT": 5000}
    for name, size in sizes.items():
        with open(os.path.join(source, name.lower()), "wb") as f:
            f.write(((b"needle %s " % name.encode()) * size)[:size])
    shutil.copy(os.path.join(source, "a.txt"), os.path.join(root, "host.txt"))
    image = os.path.join(root, "disk.img")
    mtool("mformat", "-C", "-i", image, "-f", "1440", "-c", "2", "::")
    for name in sizes:
        mtool("mcopy", "-i", image, os.path.join(source, name.lower()), "::/" + name)
    info = mtool("minfo", "-i", image, "::").decode()
    cluster = (int(re.search(r"sector size: (\d+) bytes", info).group(1)) *
               int(re.search(r"cluster size: (\d+) sectors", info).group(1)))
    run_tool("genisoimage", "-quiet", "-o", os.path.join(root, "cd.iso"), source)
    run_tool("zip", "-q", "-9", os.path.join(root, "packed.zip"), "a.txt", "b.txt", "c.txt", cwd=source)
    packed = [int(line.split()[5]) for line in run_tool("zipinfo", "-l", os.path.join(root, "packed.zip")).decode()
              .splitlines() if line.endswith(".txt")]
    expect_equal("zipinfo lists the three members", len(packed), 3)
    block = os.statvfs(root).f_bsize
    host_unit = min(max(block // 512, 1), 128) * 512
    files = sum(sizes.values())
    want = (round_up(sizes["A.TXT"], host_unit) + sum(round_up(n, cluster) for n in sizes.values()) +
            sum(round_up(n, 2048) for n in sizes.values()) + sum(packed))
    result = lupor(host, root, ["C:", "*.TXT", "/INSIDE", "/USES", "/USESFD", "/DISK360"])
    expect_equal("the drive's total", total_line(result, ""), want)
    on_diskette = round_up(sizes["A.TXT"], 512) + 3 * sum(round_up(n, 512) for n in sizes.values())
    expect_equal("the diskette total", total_line(result, "on Diskette"), on_diskette)
    expect_equal("the files found", len(paths(result)), 10)
    # The same files with the content search, and each twice with /DUP:
    # the earlier one of a name is counted when it is reported.
    result = lupor(host, root, ["C:", "*.TXT", '"needle"', "/INSIDE", "/USES", "/NA"])
    expect_equal("the drive's total of the content search", total_line(result, ""), want)
    result = lupor(host, root, ["C:", "C.TXT", "/INSIDE", "/DUP", "/USES", "/NA"])
    expect_equal("the drive's total of duplicates", total_line(result, ""),
                 round_up(sizes["C.TXT"], cluster) + round_up(sizes["C.TXT"], 2048) + packed[2])


def mattrib_rows(image):
    """What mattrib -/ shows of an image: path to its set of letters."""
    rows = {}
    for row in mtool("mattrib", "-/", "-i", image, "::").decode("cp437").splitlines():
        at = row.find("::/")
        if at >= 0 and row[at + 3:]:
            rows[row[at + 3:]] = set(row[:at].replace(" ", ""))
    return rows


def case_changes_inside_fat_images(host, work):
    """Changes inside a FAT image that is a host file are written as on an
    image drive: only what they ask for, into the entry as it is then (while
    a run that sets R waits at its pager, mattrib hides a file it has yet to
    reach and another run dates every file anew; both are kept), a
    read-only file takes a stamp, and the batch line names the path through
    the image. An image inside a ZIP or inside that image is read only: its
    files are listed with their old values and nothing of it is written."""
    root = os.path.join(work, "c")
    staging = os.path.join(work, "s")
    os.makedirs(root)
    os.makedirs(staging)
    image = os.path.join(root, "game.img")
    mtool("mformat", "-C", "-i", image, "-f", "1440", "::")
    names = ["F%02d.TXT" % i for i in range(40)]
    for name in names:
        host_file = os.path.join(staging, name)
        with open(host_file, "wb") as f:
            f.write(b"x")
        subprocess.run(["touch", "-d", "1994-03-05 09:05:00", host_file], check=True, env=TOOL_ENV)
        mtool("mcopy", "-m", "-i", image, host_file, "::/" + name)
    inner = os.path.join(staging, "inner.img")
    mtool("mformat", "-C", "-i", inner, "-f", "720", "::")
    with open(os.path.join(staging, "n.txt"), "wb") as f:
        f.write(b"nested\n")
    mtool("mcopy", "-m", "-i", inner, os.path.join(staging, "n.txt"), "::/NESTED.TXT")
    mtool("mcopy", "-i", image, inner, "::/INNER.IMG")
    run_tool("zip", "-q", "-0", os.path.join(root, "held.zip"), "inner.img", cwd=staging)
    drives = "C=" + root

    def meanwhile():
        mtool("mattrib", "-i", image, "+h", "::/F39.TXT")
        r = lupor(host, root, ["C:", "F*.TXT", "/INSIDE", "+1/2/1995"])
        expect_equal("the other run's changes", len(listing(r)), len(names))

    code = paused_run(host, ["C:", "F*.TXT", "/INSIDE", "+r"], drives, meanwhile, prompt=b"Press any key...")
    expect_equal("the paused run: exit code", code, len(names))
    letters = mattrib_rows(image)
    expect_equal("attributes as mattrib reads them", {n: letters[n] for n in names},
                 {n: {"R", "A", "H"} if n == "F39.TXT" else {"R", "A"} for n in names})
    stamps = {r[0]: r[2] for r in mdir_rows(image, "C:\\GAME.IMG")}
    expect_equal("dates as mdir reads them", {n: stamps["C:\\GAME.IMG\\" + n][:3] for n in names},
                 {n: (1995, 1, 2) for n in names})

    result = lupor(host, root, ["C:", "F00.TXT", "/INSIDE", "+10:11:12", "=:'TYPE'X'"])
    expect_equal("a read-only file's new time", listing(result), [("C:\\GAME.IMG\\F00.TXT", "RA", 1, (1995, 1, 2, 10, 11, 12))])
    expect_equal("as mdir reads it", stamps_of(image)["F00.TXT"], (1995, 1, 2, 10, 11))
    expect_equal("the batch line", [l for l in result.stdout.decode().splitlines() if l.startswith("TYPE")],
                 ["TYPE C:\\GAME.IMG\\F00.TXT X"])

    held = os.path.join(root, "held.zip")
    before = (tree_digest_of(image), tree_digest_of(held))
    plain = sorted(listing(lupor(host, root, ["C:", "NESTED.TXT", "/INSIDE"])))
    expect_equal("nested images: what they hold", [(r[0], r[1]) for r in plain],
                 [("C:\\GAME.IMG\\INNER.IMG\\NESTED.TXT", "A"), ("C:\\HELD.ZIP\\INNER.IMG\\NESTED.TXT", "A")])
    changed = sorted(listing(lupor(host, root, ["C:", "NESTED.TXT", "/INSIDE", "+rh", "+1/2/2000"])))
    expect_equal("nested images: listed with the old values", changed, plain)
    expect_equal("nested images: nothing written", (tree_digest_of(image), tree_digest_of(held)), before)


def stamps_of(image):
    return {r[0].split("\\")[-1]: r[2] for r in mdir_rows(image, "C:\\X")}


def tree_digest_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


CASES = {name[len("case_"):]: function for name, function in sorted(globals().items()) if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    failed = 0
    for name in args.cases:
        work = tempfile.mkdtemp(prefix="lupor-containers-")
        try:
            CASES[name](args.host, work)
            print("ok", name)
        except Failure as failure:
            print("FAIL", name, failure)
            failed += 1
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
