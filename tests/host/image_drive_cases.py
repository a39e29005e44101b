#!/usr/bin/env python3
"""Cases of the host build on image drives: FAT images made with mtools and
dosfstools, given to lupor as drives of LUPOR_DRIVES, with mtools as the
oracle (mdir -a, mattrib, minfo, mtype) for what the drive shows and for
what a change wrote. Damaged images must end cleanly.

Usage: image_drive_cases.py --host LUPOR CASE...
       image_drive_cases.py --list
"""
import argparse
import fcntl
import hashlib
import os
import pty
import select
import termios
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile

TOOL_ENV = dict(os.environ, TZ="UTC", MTOOLS_NO_VFAT="1", MTOOLS_SKIP_CHECK="1")
RUN_SECONDS = 30


class Failure(Exception):
    pass


def expect_equal(what, got, want):
    if got != want:
        raise Failure("%s\n  got:  %r\n  want: %r" % (what, got, want))


def run_tool(*command, env=TOOL_ENV, check=True):
    result = subprocess.run(command, env=env, capture_output=True, timeout=60)
    if check and result.returncode != 0:
        raise Failure("%s failed: %s" % (" ".join(command), result.stderr.decode(errors="replace")))
    return result.stdout


def set_stamp(path, stamp):
    run_tool("touch", "-d", "%04d-%02d-%02d %02d:%02d:%02d" % stamp, path)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


# ---- Images ----------------------------------------------------------------


class Volume:
    """One FAT volume: an image path and the image argument mtools takes for it
    (image@@offset for a partition)."""

    def __init__(self, path, offset=0):
        self.path, self.offset = path, offset
        self.target = path + ("@@%d" % offset if offset else "")
        self.staging = path + ".files%d" % offset
        os.makedirs(self.staging, exist_ok=True)

    def mtool(self, *command, vfat=False):
        env = dict(TOOL_ENV)
        if vfat:
            del env["MTOOLS_NO_VFAT"]
        return run_tool(command[0], "-i", self.target, *command[1:], env=env).decode("cp437")

    def add_dir(self, dos_path, stamp):
        host = os.path.join(self.staging, "d%d" % len(os.listdir(self.staging)), dos_path.split("\\")[-1])
        os.makedirs(host)
        set_stamp(host, stamp)
        self.mtool("mcopy", "-s", "-m", host, "::/" + "/".join(dos_path.split("\\")[:-1]))

    def add_file(self, dos_path, content, stamp, attributes="", vfat=False):
        host = os.path.join(self.staging, "f%d" % len(os.listdir(self.staging)))
        with open(host, "wb") as f:
            f.write(content)
        set_stamp(host, stamp)
        target = "::/" + dos_path.replace("\\", "/")
        self.mtool("mcopy", "-m", host, target, vfat=vfat)
        if attributes:
            self.mtool("mattrib", *attributes.split(), target)

    def read(self, dos_path):
        return run_tool("mtype", "-i", self.target, "::/" + dos_path.replace("\\", "/"))

    def cluster_bytes(self):
        info = self.mtool("minfo", "::")
        sector = int(re.search(r"sector size: (\d+) bytes", info).group(1))
        return sector * int(re.search(r"cluster size: (\d+) sectors", info).group(1))


def floppy(path, label=None, sectors_per_cluster=1):
    command = ["mformat", "-C", "-i", path, "-f", "1440", "-c", str(sectors_per_cluster)]
    run_tool(*command + (["-v", label] if label else []) + ["::"])
    return Volume(path)


def mkfs(path, bits, megabytes, label=None, sectors_per_cluster=None):
    run_tool("truncate", "-s", "%dM" % megabytes, path)
    command = ["mkfs.fat", "-F", str(bits)]
    if label:
        command += ["-n", label]
    if sectors_per_cluster:
        command += ["-s", str(sectors_per_cluster)]
    run_tool(*command + [path])
    return Volume(path)


def partitioned(path):
    """A 100 MiB disk: partition 1 FAT16 at 1 MiB (20 MiB), partition 2
    FAT32 at 32 MiB (64 MiB, enough clusters of 512 bytes to be FAT32
    by their count too)."""
    run_tool("truncate", "-s", "100M", path)
    table = "label: dos\nstart=2048, size=40960, type=6\nstart=65536, size=131072, type=c\n"
    subprocess.run(["sfdisk", "-q", path], input=table.encode(), check=True, capture_output=True)
    run_tool("mkfs.fat", "-F", "16", "-n", "FIRST", "--offset", "2048", path, str(40960 // 2))
    run_tool("mkfs.fat", "-F", "32", "-s", "1", "-n", "SECOND", "--offset", "65536", path, str(131072 // 2))
    return Volume(path, 2048 * 512), Volume(path, 65536 * 512)


def sample_tree(volume):
    """Files and directories in a known order, with attributes and stamps,
    a long name (whose long-name entries the drive passes over) and a
    deleted file."""
    volume.add_file("README.TXT", b"hello world\r\n", (1994, 3, 5, 9, 5, 0))
    volume.add_dir("DOC", (1994, 3, 5, 9, 5, 2))
    volume.add_file("DOC\\NOTES.TXT", b"notes with Text inside\r\n", (1995, 6, 1, 12, 30, 10))
    volume.add_file("DOC\\README.TXT", b"other readme", (1999, 12, 24, 23, 59, 58), "+r")
    volume.add_dir("DOC\\OLD", (2001, 2, 3, 4, 5, 6))
    volume.add_file("DOC\\OLD\\GONE.TXT", b"to be deleted", (2001, 2, 3, 4, 5, 6))
    volume.add_file("DOC\\OLD\\EMPTY.DAT", b"", (2002, 2, 2, 2, 2, 2))
    volume.add_file("HIDDEN.SYS", b"sys", (1980, 1, 1, 0, 0, 0), "+h +s -a")
    volume.add_file("Long File Name.txt", b"long", (2005, 5, 5, 5, 5, 4), vfat=True)
    volume.add_file("BIG.DAT", b"." * 1022 + b"TEXT" + b"." * 3974, (2010, 10, 10, 10, 10, 10))
    volume.mtool("mdel", "::/DOC/OLD/GONE.TXT")


# ---- The program -------------------------------------------------------------


class Run:
    def __init__(self, output, exit_code, error):
        self.output, self.exit_code, self.error = output, exit_code, error


def lupor(host, words, drives, cwd=None, timeout=RUN_SECONDS, user=None, address_space=None, descriptors=None,
          threads=None):
    """Runs the host build; `address_space` limits its address space (bytes)
    as `ulimit -v` does, `descriptors` the files it may open as `ulimit -n`."""
    env = dict(os.environ, TZ="UTC", LUPOR_DRIVES=drives, LUPOR_OUTPUT="dos")
    if threads:
        env["LUPOR_THREADS"] = str(threads)
    limit = None
    if address_space or descriptors:
        def limit():
            if address_space:
                resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
            if descriptors:
                resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))
    try:
        result = subprocess.run([host] + words, env=env, cwd=cwd or "/", capture_output=True, timeout=timeout,
                                stdin=subprocess.DEVNULL, user=user, preexec_fn=limit)
    except subprocess.TimeoutExpired:
        raise Failure("%s did not end within %d seconds" % (" ".join(words), timeout))
    if result.returncode < 0:
        raise Failure("%s ended by signal %d" % (" ".join(words), -result.returncode))
    output = result.stdout
    try:
        output = output.decode("utf-8").encode("cp437")
    except (UnicodeDecodeError, UnicodeEncodeError):
        pass
    return Run(output, result.returncode, result.stderr.decode(errors="replace"))


PAGER_PROMPT = b"Weiter mit beliebiger Taste..."


def paused_run(host, words, drives, while_paused, prompt=PAGER_PROMPT):
    """Runs the host build with /PAUSE in a terminal of 80 x 25: at the first
    pager prompt (the German edition's unless told), while it waits for a
    key, `while_paused()` runs; then a key is given at every prompt until it
    ends. Returns the exit code."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    env = dict(os.environ, TZ="UTC", LUPOR_DRIVES=drives, TERM="xterm")
    env.pop("LUPOR_OUTPUT", None)
    def take_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    process = subprocess.Popen([host, "/PAUSE"] + words, env=env, cwd="/", stdin=slave, stdout=slave, stderr=slave,
                               preexec_fn=take_terminal)
    os.close(slave)
    seen, prompts, paused = b"", 0, False
    try:
        while True:
            ready, _, _ = select.select([master], [], [], RUN_SECONDS)
            if not ready:
                raise Failure("%s: no output for %d seconds" % (" ".join(words), RUN_SECONDS))
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
            while seen.count(prompt) > prompts:
                prompts += 1
                if not paused:
                    while_paused()
                    paused = True
                os.write(master, b" ")
        code = process.wait(timeout=RUN_SECONDS)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(master)
    if not paused:
        raise Failure("%s: the pager never waited" % " ".join(words))
    return code


LINE = re.compile(rb"^  (\S.*?) \[([A-Z]*)\] (-?\d+) Byte - (\d+)\.(\d+)\.(\d+) - (\d+):(\d\d):(\d\d)$")


def listed(output):
    """The listing lines as (path, attributes, size, (y, m, d, h, mi, s))."""
    lines = []
    for chunk in output.split(b"\r\n"):
        at = chunk.rfind(b"\r  ")
        if at < 0:
            continue
        m = LINE.match(chunk[at + 1:].rstrip(b" "))
        if m:
            path, attributes, size = m.group(1).decode("cp437"), m.group(2).decode(), int(m.group(3))
            d, mo, y, h, mi, s = (int(m.group(i)) for i in range(4, 10))
            lines.append((path, attributes, size, (y, mo, d, h, mi, s)))
    return lines


def report_of(output):
    at = output.rfind(b"\r", 0, max(output.find(b" gefunden."), output.find(b"Keine Dateien")))
    return output[at:] if at >= 0 else b"(no report)"


# ---- What mtools shows ---------------------------------------------------------


def mdir_listing(volume, letter):
    """Every entry of `mdir -/ -a` but "." and "..", per directory in the
    order shown: {directory: [(name, size or None, (y, m, d, h, mi))]}."""
    text = volume.mtool("mdir", "-/", "-a", "::")
    listing, current = {}, None
    for row in text.splitlines():
        if row.startswith("Directory for ::"):
            current = letter + ":" + row[len("Directory for ::"):].replace("/", "\\").rstrip("\\")
            listing[current] = []
            continue
        m = re.match(r"^(.{8}) (.{3}) +(<DIR>|\d+) +(\d{4})-(\d\d)-(\d\d) +(\d+):(\d\d)", row)
        if current is None or not m:
            continue
        name = m.group(1).rstrip() + ("." + m.group(2).rstrip() if m.group(2).strip() else "")
        if name in (".", ".."):
            continue
        size = None if m.group(3) == "<DIR>" else int(m.group(3))
        listing[current].append((name, size, tuple(int(m.group(i)) for i in range(4, 9))))
    return listing


def mattrib_letters(volume, letter):
    attributes = {}
    for row in volume.mtool("mattrib", "-/", "::").splitlines():
        at = row.find("::/")
        if at >= 0 and row[at + 3:]:
            attributes[letter + ":\\" + row[at + 3:].replace("/", "\\")] = set(row[:at].replace(" ", ""))
    return attributes


def volume_label(volume):
    m = re.search(r"Volume in drive . is (.*)", volume.mtool("mdir", "-a", "::"))
    return m.group(1).rstrip() if m else None


def expect_as_mtools_shows(what, volume, letter, lines):
    """The listing of a whole drive holds exactly what mdir and mattrib show,
    directory by directory in the same order, and the label entry."""
    label = volume_label(volume)
    labels = [l for l in lines if "V" in l[1]]
    # A label of more than 8 characters comes in the 8.3 form, as DOS
    # gives it in a find record.
    shown = label[:8] + ("." + label[8:] if len(label) > 8 else "") if label else None
    expect_equal(what + ": label", [l[0] for l in labels], [letter + ":\\" + shown] if label else [])
    per_directory = {}
    for path, attributes, size, stamp in lines:
        if "V" in attributes:
            continue
        directory, name = path.rsplit("\\", 1)
        per_directory.setdefault(directory, []).append(
            (name, None if "D" in attributes else size, stamp[:5]))
    want = {d: entries for d, entries in mdir_listing(volume, letter).items() if entries}
    expect_equal(what + ": entries per directory", per_directory, want)
    letters = mattrib_letters(volume, letter)
    for path, attributes, _, _ in lines:
        # mattrib names a file with a long name by that name.
        if "V" not in attributes and "~" not in path:
            expect_equal(what + ": attributes of " + path, set(attributes) - {"D"}, letters.get(path))


# ---- The cases ---------------------------------------------------------------


def case_images_as_mtools_shows(work, host):
    """FAT12, FAT16 and FAT32 images and both partitions of a partitioned
    disk, side by side with a directory drive: every entry that mtools shows,
    in its order, with its attributes, size and stamp; the label as a root
    entry; long-name parts and deleted entries passed over."""
    volumes = {
        "A": floppy(os.path.join(work, "a.img"), label="LUPORTST"),
        "B": mkfs(os.path.join(work, "b.img"), 12, 8, sectors_per_cluster=4),
        "D": mkfs(os.path.join(work, "d.img"), 16, 16, label="SIXTEEN"),
        "E": mkfs(os.path.join(work, "e.img"), 32, 40, label="THIRTYTWO", sectors_per_cluster=1),
    }
    first, second = partitioned(os.path.join(work, "hdd.img"))
    volumes["F"], volumes["G"] = first, second
    for volume in volumes.values():
        if volume is not second:
            sample_tree(volume)
    # A label given after the files: its entry follows theirs in the root.
    volumes["B"].mtool("mlabel", "::LATE")
    second.add_file("ONLY.TWO", b"second partition", (2020, 2, 2, 2, 2, 2))
    folder = os.path.join(work, "c")
    os.makedirs(folder)
    with open(os.path.join(folder, "HOST.TXT"), "wb") as f:
        f.write(b"host")
    drives = ";".join(["A=%s" % volumes["A"].path, "B=%s" % volumes["B"].path, "C=" + folder, "D=%s" % volumes["D"].path,
                       "E=%s" % volumes["E"].path, "F=%s" % first.path, "G=%s:2" % second.path])
    for letter, volume in volumes.items():
        r = lupor(host, [letter + ":"], drives)
        lines = listed(r.output)
        expect_as_mtools_shows("drive " + letter, volume, letter, lines)
        expect_equal("drive %s: exit code" % letter, r.exit_code, min(len(lines), 254))
        names = [l[0] for l in lines]
        if volume is not second:
            expect_equal("drive %s: short name of the long one" % letter, letter + ":\\LONGFI~1.TXT" in names, True)
            expect_equal("drive %s: deleted file" % letter, any("GONE" in n for n in names), False)
    r = lupor(host, ["A:", "C:", "G:", "*.TXT"], drives)
    expect_equal("side by side", [l[0] for l in listed(r.output)],
                 ["A:\\README.TXT", "A:\\DOC\\NOTES.TXT", "A:\\DOC\\README.TXT", "A:\\LONGFI~1.TXT", "C:\\HOST.TXT"])
    r = lupor(host, ["/ADR", "*.TWO"], drives)
    expect_equal("all drives", [l[0] for l in listed(r.output)], ["G:\\ONLY.TWO"])


def occupied(output):
    """The sum of sizes, the space on the drive and on diskettes of a report."""
    report = report_of(output).decode("cp437")
    return tuple(int(m.group(1)) if m else None for m in (
        re.search(r"Summe der Größen aller Dateien +: (\d+) Byte", report),
        re.search(r"Die Dateien belegen {16}: (\d+) Byte", report),
        re.search(r"Die Dateien belegen auf Diskette +: (\d+) Byte", report)))


def case_jobs_side_by_side(work, host):
    """FAT12, FAT16, FAT32 and a FAT32 partition in one table with a
    directory drive: every job lists across them what it lists on each
    drive alone, in the order of the drives, and the totals add up each
    drive's own cluster size; /DOPPELT pairs names across drives; a change
    reaches every drive and mtools reads it back from every image."""
    images = {
        "A": floppy(os.path.join(work, "a.img"), sectors_per_cluster=4),
        "D": mkfs(os.path.join(work, "d.img"), 16, 16, sectors_per_cluster=8),
        "E": mkfs(os.path.join(work, "e.img"), 32, 40, sectors_per_cluster=1),
    }
    _, images["G"] = partitioned(os.path.join(work, "hdd.img"))
    for volume in images.values():
        sample_tree(volume)
    folder = os.path.join(work, "c")
    os.makedirs(os.path.join(folder, "DOC"))
    for name, content in (("README.TXT", b"host readme"), ("DOC/HOST.TXT", b"some Text" * 1000)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
    letters = ["A", "C", "D", "E", "G"]
    drives = ";".join("%s=%s" % (l, images[l].target.replace("@@%d" % images[l].offset, ":2") if l == "G" else
                                 images[l].path) if l != "C" else "C=" + folder for l in letters)
    sizes = {}
    for job in (['"Text"'], ['"Text"', "/GK"], ["-h"], ["*.TXT", "-N1.1.1995"], ["-gG4000"], ["-d", "/ERSTSUB"],
                ["/GROESSE", "/BELEGT", "/BELEGTFD"]):
        alone = [lupor(host, [l + ":"] + job, drives) for l in letters]
        together = lupor(host, [l + ":" for l in letters] + job, drives)
        what = " ".join(job)
        expect_equal(what + ": listing", listed(together.output), [line for r in alone for line in listed(r.output)])
        expect_equal(what + ": exit code", together.exit_code, min(sum(r.exit_code for r in alone), 254))
        if "/BELEGT" in job:
            sums = [occupied(r.output) for r in alone]
            expect_equal(what + ": totals", occupied(together.output), tuple(sum(s[i] for s in sums) for i in range(3)))
            sizes = dict(zip(letters, sums))
    cluster = {}
    for letter, volume in images.items():
        with open(volume.path, "rb") as f:
            f.seek(volume.offset)
            boot = f.read(512)
        cluster[letter] = struct.unpack_from("<H", boot, 11)[0] * boot[13]
    expect_equal("the clusters differ", len(set(cluster.values())), 3)
    for letter, volume in images.items():
        # Every file of the sample tree rounded to the drive's clusters.
        files = [13, 24, 12, 0, 3, 4, 5000]
        expect_equal(letter + ": occupied", sizes[letter][1], sum((s + cluster[letter] - 1) // cluster[letter] *
                                                                  cluster[letter] for s in files))
    r = lupor(host, [l + ":" for l in letters] + ["README.TXT", "/DOPPELT"], drives)
    expect_equal("duplicates across drives", sorted(l[0] for l in listed(r.output)),
                 sorted(["C:\\README.TXT"] + [l + ":\\" + p for l in images for p in ("README.TXT", "DOC\\README.TXT")]))
    r = lupor(host, [l + ":" for l in letters] + ["*.TXT", "+h", "+1.6.94"], drives)
    expect_equal("changes: exit code", r.exit_code, 4 * 4 + 2)
    expect_equal("changes: listed", set((l[1], l[3][:3]) for l in listed(r.output)),
                 {("HA", (1994, 6, 1)), ("RHA", (1994, 6, 1))})
    for letter, volume in images.items():
        letters_of = mattrib_letters(volume, letter)
        expect_equal(letter + ": hidden by mattrib", [p for p in ("README.TXT", "DOC\\NOTES.TXT", "DOC\\README.TXT")
                                                      if "H" not in letters_of[letter + ":\\" + p]], [])
        stamps = [e[2][:3] for d, entries in mdir_listing(volume, letter).items() for e in entries if e[0].endswith(".TXT")]
        expect_equal(letter + ": stamps by mdir", set(stamps), {(1994, 6, 1)})
    r = lupor(host, ["C:", "-h"], drives)
    expect_equal("directory drive changed", [l[0] for l in listed(r.output)], ["C:\\README.TXT", "C:\\DOC\\HOST.TXT"])


def case_stored_names(work, host):
    """Names as stored: a first byte 0x05 reads as 0xE5, code page 437
    bytes pass through, "." and ".." come first in a subdirectory (and are
    neither listed nor walked), and a label stands in the root only."""
    volume = floppy(os.path.join(work, "a.img"), label="NAMES")
    volume.add_dir("SUB", (1990, 1, 1, 0, 0, 0))
    volume.add_file("SUB\\AXXX.TXT", b"x", (1990, 1, 1, 0, 0, 0))
    image = FatImage(volume.path)
    offset = image.find_entry(b"AXXX    TXT", image.entry_cluster(b"SUB        "))
    image.patch(offset, b"\x05\x84")  # 0xE5 and a-umlaut in code page 437
    r = lupor(host, ["A:"], "A=" + volume.path)
    expect_equal("names", [l[0] for l in listed(r.output)],
                 ["A:\\NAMES", "A:\\SUB", "A:\\SUB\\" + b"\xe5\x84XX.TXT".decode("cp437")])
    r = lupor(host, ["A:", "/ERSTSUB", "-d"], "A=" + volume.path)
    expect_equal("directories", [l[0] for l in listed(r.output)], ["A:\\SUB"])


def case_label_sharing_a_name(work, host):
    """A volume label and a directory of the same name are two entries:
    the walk goes on past both, into the directory and to what follows."""
    volume = floppy(os.path.join(work, "a.img"), label="GAMES")
    volume.mtool("mmd", "::/GAMES")
    volume.add_file("GAMES\\DOOM.TXT", b"doom", (1994, 1, 1, 0, 0, 0))
    volume.add_file("README.TXT", b"readme", (1994, 1, 1, 0, 0, 0))
    r = lupor(host, ["A:", "*.*"], "A=" + volume.path)
    expect_equal("listed", [(l[0], l[1]) for l in listed(r.output)],
                 [("A:\\GAMES", "V"), ("A:\\GAMES", "D"), ("A:\\GAMES\\DOOM.TXT", "A"), ("A:\\README.TXT", "A")])
    expect_equal("exit code", r.exit_code, 4)


def case_names_no_path_can_name(work, host):
    """Names an image may store that DOS path rules cannot name (a blank, FFh,
    "*", "?", a dot in the base name, a colon) are listed, and what is
    listed is also searched and changed, a directory of such a name walked."""
    volume = floppy(os.path.join(work, "a.img"))
    stored = {"N1.TXT": b"A B     TXT", "N2.TXT": b"\xffF      TXT", "N3.TXT": b"A*B     TXT",
              "N4.TXT": b"A?B     TXT", "N5.TXT": b"A.B     TXT", "N6.TXT": b"A:B     TXT"}
    for name in stored:
        volume.add_file(name, b"a NEEDLE in " + name.encode(), (2000, 1, 1, 0, 0, 0))
    volume.add_dir("SUB", (2000, 1, 1, 0, 0, 0))
    volume.add_file("SUB\\IN.TXT", b"NEEDLE", (2000, 1, 1, 0, 0, 0))
    image = FatImage(volume.path)
    for name, raw in list(stored.items()) + [("SUB", b"S B        ")]:
        base, _, extension = name.partition(".")
        image.patch(image.find_entry(base.encode().ljust(8) + extension.encode().ljust(3)), raw)
    shown = [("A:\\" + (raw[:8].rstrip() + b"." + raw[8:]).decode("cp437")) for raw in stored.values()]
    inside = "A:\\S B\\IN.TXT"
    r = lupor(host, ["A:"], "A=" + volume.path)
    expect_equal("listed", [l[0] for l in listed(r.output)], shown + ["A:\\S B", inside])
    r = lupor(host, ["A:", '"NEEDLE"'], "A=" + volume.path)
    expect_equal("searched (directories are listed as in every search)", [l[0] for l in listed(r.output)],
                 shown + ["A:\\S B", inside])
    want = [(p, "HA", (1994, 6, 1)) for p in shown] + [("A:\\S B", "HD", (2000, 1, 1)), (inside, "HA", (1994, 6, 1))]
    r = lupor(host, ["A:", "+h", "+1.6.94"], "A=" + volume.path)
    expect_equal("changes listed", [(l[0], l[1], l[3][:3]) for l in listed(r.output)], want)
    r = lupor(host, ["A:"], "A=" + volume.path)
    expect_equal("changes kept", [(l[0], l[1], l[3][:3]) for l in listed(r.output)], want)


def case_cut_short_images(work, host):
    """An image that ends before the volume its boot sector describes is
    told about on standard error, and what lies beyond its end is not
    shown (files that would look empty to a search, directories that
    would look empty); a FAT32 image cut inside its root cluster is an
    error of the drive table, as a root that cannot be read is. A whole
    image says nothing."""
    volume = floppy(os.path.join(work, "a.img"))
    cluster = volume.cluster_bytes()
    volume.add_file("A.TXT", b"NEEDLE a", (2000, 1, 1, 0, 0, 0))
    volume.add_file("B.DAT", b"b" * cluster * 8 + b"NEEDLE", (2000, 1, 1, 0, 0, 0))
    volume.add_dir("SUB", (2000, 1, 1, 0, 0, 0))
    volume.add_file("SUB\\C.TXT", b"NEEDLE c", (2000, 1, 1, 0, 0, 0))
    volume.add_file("EMPTY.TXT", b"", (2000, 1, 1, 0, 0, 0))
    image = FatImage(volume.path)
    whole = lupor(host, ["A:"], "A=" + volume.path)
    expect_equal("whole: listed", [l[0] for l in listed(whole.output)],
                 ["A:\\A.TXT", "A:\\B.DAT", "A:\\SUB", "A:\\SUB\\C.TXT", "A:\\EMPTY.TXT"])
    expect_equal("whole: standard error", whole.error, "")
    # A.TXT in the first cluster, B.DAT's nine clusters cut after four, SUB
    # and C.TXT behind the end.
    os.truncate(volume.path, image.data_start + 5 * cluster)
    for words, want in ((["A:"], ["A:\\A.TXT", "A:\\EMPTY.TXT"]), (["A:", '"NEEDLE"'], ["A:\\A.TXT"])):
        r = lupor(host, words, "A=" + volume.path)
        what = "cut FAT12, " + " ".join(words)
        expect_equal(what + ": listed", [l[0] for l in listed(r.output)], want)
        expect_equal(what + ": exit code", r.exit_code, len(want))
        expect_equal(what + ": message %r" % r.error, "Laufwerk A: das Abbild endet vor seinem Volume" in r.error, True)
    volume = mkfs(os.path.join(work, "e.img"), 32, 40, sectors_per_cluster=1)
    volume.add_file("T.TXT", b"t", (2000, 1, 1, 0, 0, 0))
    with open(volume.path, "rb") as f:
        boot = f.read(512)
    bps, reserved, fats, fat_sectors, root = (struct.unpack_from("<H", boot, 11)[0], struct.unpack_from("<H", boot, 14)[0],
                                              boot[16], struct.unpack_from("<I", boot, 36)[0],
                                              struct.unpack_from("<I", boot, 44)[0])
    root_start = (reserved + fats * fat_sectors + (root - 2) * boot[13]) * bps
    os.truncate(volume.path, root_start + 100)
    r = lupor(host, ["E:"], "E=" + volume.path)
    expect_equal("FAT32 cut in its root: exit code", r.exit_code, 255)
    expect_equal("FAT32 cut in its root: message %r" % r.error, "das Abbild endet vor" in r.error, True)


def case_device_names(work, host):
    """Only COM1 to COM4 and LPT1 to LPT3 are DOS devices, which a path would
    open in place of the entry, and are not shown; COM5 to COM9 and LPT4 to
    LPT9 are names like any other, listed, searched and changed."""
    volume = floppy(os.path.join(work, "a.img"))
    names = {"COQ4.TXT": b"COM4    TXT", "LPQ3": b"LPT3       ", "COM5": None, "COM9.DAT": None,
             "LPQ4": b"LPT4       ", "LPT9.LOG": None}
    for name in names:
        volume.add_file(name, b"a NEEDLE", (2000, 1, 1, 0, 0, 0))
    image = FatImage(volume.path)
    for name, stored in names.items():
        if stored:
            base, _, extension = name.partition(".")
            image.patch(image.find_entry(base.encode().ljust(8) + extension.encode().ljust(3)), stored)
    shown = ["A:\\COM5", "A:\\COM9.DAT", "A:\\LPT4", "A:\\LPT9.LOG"]
    for words in (["A:"], ["A:", '"NEEDLE"']):
        r = lupor(host, words, "A=" + volume.path)
        expect_equal(" ".join(words), [l[0] for l in listed(r.output)], shown)
    lupor(host, ["A:", "+h"], "A=" + volume.path)
    r = lupor(host, ["A:", "-h"], "A=" + volume.path)
    expect_equal("changed", [l[0] for l in listed(r.output)], shown)


def case_totals(work, host):
    """Occupied space with the boot sector's cluster size: 512-byte and
    2048-byte clusters of diskettes, 4096-byte clusters of a FAT32 volume;
    hard-disk, diskette and diskette-count lines as on any drive."""
    sizes = [1, 512, 2048, 2049, 0]
    for name, volume in [("a", floppy(os.path.join(work, "a.img"), sectors_per_cluster=1)),
                         ("b", floppy(os.path.join(work, "b.img"), sectors_per_cluster=4)),
                         ("e", mkfs(os.path.join(work, "e.img"), 32, 300, sectors_per_cluster=8))]:
        for i, size in enumerate(sizes):
            volume.add_file("F%d.DAT" % i, b"z" * size, (2000, 1, 1, 0, 0, 0))
        cluster = volume.cluster_bytes()
        on_drive = sum((s + cluster - 1) // cluster * cluster for s in sizes)
        r = lupor(host, ["A:", "*.DAT", "/GROESSE", "/BELEGT", "/BELEGTFD", "/DISK360"], "A=" + volume.path)
        report = report_of(r.output).decode("cp437")
        expect_equal(name + ": found", r.exit_code, len(sizes))
        expect_equal(name + ": sum", "Summe der Größen aller Dateien     : %d Byte" % sum(sizes) in report, True)
        expect_equal(name + ": cluster size %d" % cluster,
                     re.search(r"Die Dateien belegen {16}: (\d+) Byte", report).group(1), str(on_drive))
        expect_equal(name + ": diskette count", "Die Dateien belegen 1 360KB-Diskette." in report, True)


def fragmented(volume):
    """A file whose chain jumps: it fills the gap a deleted file left and
    goes on behind the next file. "NEEDLE" straddles the jump."""
    cluster = volume.cluster_bytes()
    volume.add_file("ONE.DAT", b"1" * cluster, (2000, 1, 1, 0, 0, 0))
    volume.add_file("GAP.DAT", b"2" * cluster * 2, (2000, 1, 1, 0, 0, 0))
    volume.add_file("THREE.DAT", b"3" * cluster, (2000, 1, 1, 0, 0, 0))
    volume.mtool("mdel", "::/GAP.DAT")
    content = b"a" * (cluster * 2 - 3) + b"NEEDLE" + b"b" * (cluster * 3)
    volume.add_file("SPLIT.DAT", content, (2000, 1, 1, 0, 0, 0))
    return content


def case_content(work, host):
    """Content search through cluster chains: a fragmented file, a text
    across the jump of its chain, folded and exact, and byte sequences;
    what mtype reads is what the search saw."""
    volume = floppy(os.path.join(work, "a.img"))
    content = fragmented(volume)
    expect_equal("mtype reads the file", volume.read("SPLIT.DAT"), content)
    image = FatImage(volume.path)
    chain = image.chain(image.entry_cluster(b"SPLIT   DAT"))
    expect_equal("the chain jumps", any(b != a + 1 for a, b in zip(chain, chain[1:])), True)
    cases = [('"needle"', ["A:\\SPLIT.DAT"]), ('/GROSS', []), ('"3333"', ["A:\\THREE.DAT"]),
             ("$4E4545444C45", ["A:\\SPLIT.DAT"]), ('"ab"', [])]
    for words, want in cases:
        argv = ["A:"] + words.split() + (['"needle"'] if words == "/GROSS" else [])
        r = lupor(host, argv, "A=" + volume.path)
        expect_equal(words + ": found", [l[0] for l in listed(r.output)], want)


def case_active_fat(work, host):
    """A FAT32 volume whose FATs are not mirrored (extended flags 81h: the
    second FAT is the active one) is read through the active FAT: the first
    one here says that every chain ends at once."""
    volume = mkfs(os.path.join(work, "e.img"), 32, 40, sectors_per_cluster=1)
    content = b"x" * 1500 + b"NEEDLE" + b"y" * 100
    volume.add_file("THREE.DAT", content, (2000, 1, 1, 0, 0, 0))
    with open(volume.path, "r+b") as f:
        boot = bytearray(f.read(512))
        bps, reserved, fats, fat_sectors = (struct.unpack_from("<H", boot, 11)[0], struct.unpack_from("<H", boot, 14)[0],
                                            boot[16], struct.unpack_from("<I", boot, 36)[0])
        struct.pack_into("<H", boot, 40, 0x81)
        f.seek(0)
        f.write(boot)
        f.seek(reserved * bps + 3 * 4)  # the first FAT, from cluster 3 on: free
        f.write(bytes(64))
    expect_equal("two FATs", fats, 2)
    expect_equal("mtools reads it whole", volume.read("THREE.DAT"), content)
    r = lupor(host, ["E:", '"NEEDLE"'], "E=" + volume.path)
    expect_equal("found through the active FAT", [l[0] for l in listed(r.output)], ["E:\\THREE.DAT"])
    with open(volume.path, "r+b") as f:
        f.seek(40)
        f.write(struct.pack("<H", 0x82))
    r = lupor(host, ["E:"], "E=" + volume.path)
    expect_equal("an active FAT that is not there: exit code", r.exit_code, 255)


def case_changes(work, host):
    """Attribute and stamp changes are written into the entries and read
    back by mtools; the rest of the image is untouched (fsck finds nothing),
    and an image is not written at all when no change is asked for."""
    volume = floppy(os.path.join(work, "a.img"), label="CHANGES")
    sample_tree(volume)
    before = digest(volume.path)
    lupor(host, ["A:", '"Text"', "/GROESSE", "/DOPPELT"], "A=" + volume.path)
    expect_equal("no change, no write", digest(volume.path), before)
    r = lupor(host, ["A:", "*.TXT", "+1.6.94", "+12:00:00", "+hA"], "A=" + volume.path)
    expect_equal("exit code", r.exit_code, 4)
    listing = mdir_listing(volume, "A")
    letters = mattrib_letters(volume, "A")
    for path in ("A:\\README.TXT", "A:\\DOC\\NOTES.TXT", "A:\\DOC\\README.TXT", "A:\\LONGFI~1.TXT"):
        directory, name = path.rsplit("\\", 1)
        stamp = [e[2] for e in listing[directory] if e[0] == name]
        expect_equal(path + ": stamp", stamp, [(1994, 6, 1, 12, 0)])
        want = {"H", "R"} if path == "A:\\DOC\\README.TXT" else {"H"}
        if "~" not in path:
            expect_equal(path + ": attributes", letters[path], want)
    expect_equal("contents kept", volume.read("DOC/NOTES.TXT"), b"notes with Text inside\r\n")
    expect_equal("others kept", letters["A:\\BIG.DAT"], {"A"})
    check = subprocess.run(["fsck.fat", "-n", volume.path], capture_output=True)
    expect_equal("fsck", check.returncode, 0)
    r = lupor(host, ["A:", "-h", "+RH"], "A=" + volume.path)
    lines = listed(r.output)
    expect_equal("attributes read back by the drive", [l[1] for l in lines], ["", "", "", "S", ""])
    expect_equal("mattrib after clearing", mattrib_letters(volume, "A")["A:\\README.TXT"], set())
    # A change of what it holds already writes nothing.
    before = digest(volume.path)
    lupor(host, ["A:", "BIG.DAT", "+a"], "A=" + volume.path)
    expect_equal("no real change, no write", digest(volume.path), before)


def case_changes_keep_what_others_wrote(work, host):
    """A change writes only what it asks for into the entry as it is at that
    moment: while a run that sets R waits at its pager, mattrib hides a file
    it has yet to reach and another run gives every file a new date; the
    first run then sets R and keeps both."""
    volume = floppy(os.path.join(work, "a.img"))
    names = ["F%02d.TXT" % i for i in range(40)]
    for name in names:
        volume.add_file(name, b"x", (1994, 3, 5, 9, 5, 0))
    drives = "A=" + volume.path

    def meanwhile():
        volume.mtool("mattrib", "+h", "::/F39.TXT")
        r = lupor(host, ["A:", "*.TXT", "+2.1.95"], drives)
        expect_equal("the other run: exit code", r.exit_code, len(names))

    expect_equal("the paused run: exit code", paused_run(host, ["A:", "*.TXT", "+r"], drives, meanwhile), len(names))
    letters = mattrib_letters(volume, "A")
    expect_equal("attributes", {n: letters["A:\\" + n] for n in names},
                 {n: {"R", "A", "H"} if n == "F39.TXT" else {"R", "A"} for n in names})
    stamps = {e[0]: e[2][:3] for e in mdir_listing(volume, "A")["A:"]}
    expect_equal("dates", {n: stamps[n] for n in names}, {n: (1995, 1, 2) for n in names})


def case_read_only_takes_its_stamp_in_one_write(work, host):
    """A read-only file takes its new stamp in one write of the stamp's four
    bytes, its attribute byte never written, so no lock that turns busy
    (each lock of the run in turn, refused by strace) can leave it without
    R."""
    volume = floppy(os.path.join(work, "r.img"))
    volume.add_file("RO.TXT", b"x", (1994, 3, 5, 9, 5, 0), "+r")
    offset = FatImage(volume.path).find_entry(b"RO      TXT")
    pristine = os.path.join(work, "pristine.img")
    shutil.copy(volume.path, pristine)
    trace = os.path.join(work, "trace")
    if not shutil.which("strace"):
        raise Failure("strace is not installed (tools/install-deps installs it)")
    # The first, second, ... lock of the run refused as busy.
    for busy in list(range(1, 7)) + [None]:
        shutil.copy(pristine, volume.path)
        inject = ["-e", "inject=flock:error=EAGAIN:when=%d" % busy] if busy else []
        command = ["strace", "-f", "-qq", "-o", trace, "-e", "trace=flock,pwrite64"] + inject + [host, "A:", "RO.TXT",
                                                                                                 "+1.1.99"]
        result = subprocess.run(command, env=dict(os.environ, TZ="UTC", LUPOR_DRIVES="A=" + volume.path,
                                                  LUPOR_OUTPUT="dos"), capture_output=True, timeout=RUN_SECONDS)
        what = "lock %s busy" % busy
        expect_equal(what + ": traced %r" % result.stderr, (result.returncode, b"A:\\RO.TXT [" in result.stdout), (1, True))
        expect_equal(what + ": still read-only", mattrib_letters(volume, "A")["A:\\RO.TXT"], {"R", "A"})
        if busy is None:
            with open(trace) as f:
                writes = [(int(m.group(2)), int(m.group(3))) for m in
                          (re.search(r"pwrite64\((\d+), .*, (\d+), (\d+)\)\s+= ", row) for row in f) if m]
            expect_equal("the writes", writes, [(4, offset + 22)])
            stamps = {e[0]: e[2][:3] for e in mdir_listing(volume, "A")["A:"]}
            expect_equal("the date", stamps["RO.TXT"], (1999, 1, 1))


def case_a_lock_let_go_is_waited_for(work, host):
    """Two runs at once each make their changes: a lock that another run
    holds for the moment of one entry is waited for, not taken as a
    write-protected image. strace refuses the lock as busy, once or several
    times in a row, and every file still takes R and its new date."""
    volume = floppy(os.path.join(work, "w.img"))
    names = ["F%d.TXT" % i for i in range(3)]
    for name in names:
        volume.add_file(name, b"x", (1994, 3, 5, 9, 5, 0))
    pristine = os.path.join(work, "pristine.img")
    shutil.copy(volume.path, pristine)
    if not shutil.which("strace"):
        raise Failure("strace is not installed (tools/install-deps installs it)")
    # The calls of flock that fail: the run's first lock, and the first try
    # and retries of the second file's lock (each entry locks, then unlocks).
    for busy in ("1", "3..6"):
        shutil.copy(pristine, volume.path)
        command = ["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=flock",
                   "-e", "inject=flock:error=EAGAIN:when=%s" % busy, host, "A:", "*.TXT", "+r", "+1.1.99"]
        result = subprocess.run(command, env=dict(os.environ, TZ="UTC", LUPOR_DRIVES="A=" + volume.path,
                                                  LUPOR_OUTPUT="dos"), capture_output=True, timeout=RUN_SECONDS)
        what = "locks %s busy" % busy
        expect_equal(what + ": exit code %r" % result.stderr, result.returncode, len(names))
        expect_equal(what + ": listed", [(l[1], l[3][:3]) for l in listed(result.stdout)],
                     [("RA", (1999, 1, 1))] * len(names))
        letters = mattrib_letters(volume, "A")
        expect_equal(what + ": attributes", {n: letters["A:\\" + n] for n in names}, {n: {"R", "A"} for n in names})
        stamps = {e[0]: e[2][:3] for e in mdir_listing(volume, "A")["A:"]}
        expect_equal(what + ": dates", {n: stamps[n] for n in names}, {n: (1999, 1, 1) for n in names})


def case_changes_after_a_host_drive_under_few_descriptors(work, host):
    """Under a low limit on descriptors (ulimit -n) an image drive walked
    after a directory drive still makes its changes: the descriptors the
    directory drive's tables keep are freed for opening the image for
    writing, where the changes were refused in silence."""
    volume = floppy(os.path.join(work, "a.img"))
    names = ["F%d.TXT" % i for i in range(5)]
    for name in names:
        volume.add_file(name, b"x", (1994, 3, 5, 9, 5, 0))
    tree = os.path.join(work, "c")
    deep = os.path.join(tree, "A", "B", "C", "D")
    os.makedirs(deep)
    for folder in (tree, deep):
        with open(os.path.join(folder, "X.TXT"), "wb") as f:
            f.write(b"x")
    drives = "C=%s;A=%s" % (tree, volume.path)
    for threads in (1, 8):
        for limit in (10, 12):
            what = "%d threads, %d descriptors" % (threads, limit)
            volume.mtool("mattrib", "-h", "::/*.TXT")
            r = lupor(host, ["CA:", "*.TXT", "+h"], drives, descriptors=limit, threads=threads)
            expect_equal(what + ": messages", r.error, "")
            expect_equal(what + ": listed", [l[1] for l in listed(r.output)], ["HA"] * (2 + len(names)))
            letters = mattrib_letters(volume, "A")
            expect_equal(what + ": attributes", {n: letters["A:\\" + n] for n in names},
                         {n: {"H", "A"} for n in names})


def case_refused_changes(work, host):
    """A read-only image file refuses every change, as a write-protected
    diskette does, even for root; so does an image another program holds
    locked (after about a second's wait for its first file, at once for the
    rest). A batch file cannot be opened on an
    image drive, and still can on a directory drive of the same table."""
    volume = floppy(os.path.join(work, "a.img"))
    sample_tree(volume)
    os.chmod(volume.path, 0o444)
    before = digest(volume.path)
    r = lupor(host, ["A:", "*.TXT", "+r", "+1.1.99"], "A=" + volume.path)
    expect_equal("read-only image: exit code", r.exit_code, 4)
    expect_equal("read-only image: unchanged", digest(volume.path), before)
    expect_equal("read-only image: the values kept are listed",
                 [(l[1], l[3][0]) for l in listed(r.output)], [("A", 1994), ("A", 1995), ("RA", 1999), ("A", 2005)])
    os.chmod(volume.path, 0o644)
    # The lock is held here, on a descriptor of its own, as another program
    # holds it: released at once afterwards, with nothing left holding it.
    with open(volume.path, "rb") as holder:
        fcntl.flock(holder, fcntl.LOCK_EX)
        probe = subprocess.run(["flock", "-n", "-x", volume.path, "true"])
        expect_equal("the lock is held", probe.returncode != 0, True)
        r = lupor(host, ["A:", "*.TXT", "+r", "+1.1.99", "+12:00:00"], "A=" + volume.path, timeout=10)
        expect_equal("locked image: found", r.exit_code, 4)
        expect_equal("locked image: unchanged", digest(volume.path), before)
        expect_equal("locked image: the values kept are listed",
                     [(l[1], l[3][0]) for l in listed(r.output)], [("A", 1994), ("A", 1995), ("RA", 1999), ("A", 2005)])
        fcntl.flock(holder, fcntl.LOCK_UN)
    if os.geteuid() == 0:
        # An image file that cannot be opened is refused like a root that
        # cannot be read, alone or with a directory drive beside it.
        os.chmod(work, 0o755)
        os.chmod(volume.path, 0o600)
        for drives in ("A=" + volume.path, "C=/;A=" + volume.path):
            r = lupor(host, ["C:"], drives, user="nobody")
            expect_equal("unreadable image: exit code", r.exit_code, 255)
            expect_equal("unreadable image: output", r.output, b"")
            expect_equal("unreadable image: message %r" % r.error, "Abbild von Laufwerk A: kann nicht gelesen werden" in r.error, True)
        os.chmod(volume.path, 0o644)
    r = lupor(host, ["A:", "README.TXT", "+r"], "A=" + volume.path)
    expect_equal("unlocked image: changed", mattrib_letters(volume, "A")["A:\\README.TXT"], {"A", "R"})
    volume.mtool("mattrib", "-r", "::/README.TXT")
    before = digest(volume.path)
    folder = os.path.join(work, "c")
    os.makedirs(folder)
    drives = "A=%s;C=%s" % (volume.path, folder)
    # The batch file goes to the drive current when its word is read: A:
    # when the working directory lies on no drive, C: when it is the folder.
    r = lupor(host, ["=GO.BAT:'COPY''", "A:", "*.TXT"], drives)
    expect_equal("batch on the image: exit code", r.exit_code, 255)
    expect_equal("batch on the image: message", b"Batchdatei konnte nicht" in r.output, True)
    r = lupor(host, ["==README.TXT:'COPY''", "A:", "*.TXT"], drives)
    expect_equal("extending a file of the image: exit code", r.exit_code, 255)
    expect_equal("image unchanged by batch attempts", digest(volume.path), before)
    r = lupor(host, ["=GO.BAT:'COPY''", "A:", "*.TXT"], drives, cwd=folder)
    expect_equal("batch on the directory drive: exit code", r.exit_code, 4)
    with open(os.path.join(folder, "GO.BAT"), "rb") as f:
        expect_equal("batch file", f.read().count(b"COPY A:\\"), 4)


def case_partitions(work, host):
    """The partition suffix: default is the first FAT partition, ":2" the
    second; an empty or impossible partition is an error of the table, and
    a path that exists with the suffix is taken as it is."""
    first, second = partitioned(os.path.join(work, "hdd.img"))
    first.add_file("ONE.TXT", b"1", (2000, 1, 1, 0, 0, 0))
    second.add_file("TWO.TXT", b"2", (2000, 1, 1, 0, 0, 0))
    for suffix, want in (("", "C:\\ONE.TXT"), (":1", "C:\\ONE.TXT"), (":2", "C:\\TWO.TXT")):
        r = lupor(host, ["C:", "*.TXT"], "C=" + first.path + suffix)
        expect_equal("suffix %r" % suffix, [l[0] for l in listed(r.output)], [want])
    for suffix, message in ((":3", "keine solche Partition"), (":9", "keine solche Partition"), (":0", "1 bis 255"),
                            (":256", "1 bis 255")):
        r = lupor(host, ["C:"], "C=" + first.path + suffix)
        expect_equal("suffix %r: exit code" % suffix, r.exit_code, 255)
        expect_equal("suffix %r: message %r" % (suffix, r.error), message in r.error, True)
    cut = os.path.join(work, "cut.img")
    shutil.copy(first.path, cut)
    os.truncate(cut, 20 * 1024 * 1024)
    r = lupor(host, ["C:"], "C=" + cut + ":2")
    expect_equal("partition behind the end: exit code", r.exit_code, 255)
    expect_equal("partition behind the end: message %r" % r.error, "das Abbild endet vor" in r.error, True)
    odd = os.path.join(work, "odd.img:2")
    shutil.copy(first.path, odd)
    r = lupor(host, ["C:", "*.TXT"], "C=" + odd)
    expect_equal("a real name with a colon", [l[0] for l in listed(r.output)], ["C:\\ONE.TXT"])


# ---- Damaged images -------------------------------------------------------------


class FatImage:
    """Just enough of FAT12/16 to damage an image on purpose."""

    def __init__(self, path, offset=0):
        self.path, self.offset = path, offset
        with open(path, "rb") as f:
            f.seek(offset)
            boot = f.read(512)
        self.bps, self.spc, reserved, self.fats, self.root_entries = struct.unpack_from("<HBHBH", boot, 11)
        self.fat_sectors = struct.unpack_from("<H", boot, 22)[0]
        total = struct.unpack_from("<H", boot, 19)[0] or struct.unpack_from("<I", boot, 32)[0]
        self.fat_start = offset + reserved * self.bps
        self.root_start = self.fat_start + self.fats * self.fat_sectors * self.bps
        self.data_start = self.root_start + self.root_entries * 32
        clusters = (total - (self.data_start - offset) // self.bps) // self.spc
        self.bits = 12 if clusters < 4085 else 16

    def data(self):
        with open(self.path, "rb") as f:
            return bytearray(f.read())

    def patch(self, offset, raw):
        with open(self.path, "r+b") as f:
            f.seek(offset)
            f.write(raw)

    def entries(self, cluster):
        data = self.data()
        if cluster == 0:
            regions = [(self.root_start, self.root_entries * 32)]
        else:
            size = self.spc * self.bps
            regions = [(self.data_start + (c - 2) * size, size) for c in self.chain(cluster)]
        return [(start + i, data[start + i:start + i + 32]) for start, length in regions for i in range(0, length, 32)]

    def find_entry(self, name11, cluster=0):
        for offset, raw in self.entries(cluster):
            if raw[:11] == name11:
                return offset
        raise Failure("no entry %r" % name11)

    def entry_cluster(self, name11, cluster=0):
        offset = self.find_entry(name11, cluster)
        return struct.unpack_from("<H", self.data(), offset + 26)[0]

    def set_entry_cluster(self, name11, value, cluster=0):
        self.patch(self.find_entry(name11, cluster) + 26, struct.pack("<H", value))

    def fat_entry(self, cluster):
        data = self.data()
        if self.bits == 16:
            return struct.unpack_from("<H", data, self.fat_start + cluster * 2)[0]
        pair = struct.unpack_from("<H", data, self.fat_start + cluster * 3 // 2)[0]
        return pair >> 4 if cluster & 1 else pair & 0xFFF

    def set_fat(self, cluster, value):
        for copy in range(self.fats):
            base = self.fat_start + copy * self.fat_sectors * self.bps
            if self.bits == 16:
                self.patch(base + cluster * 2, struct.pack("<H", value))
            else:
                at = base + cluster * 3 // 2
                pair = struct.unpack_from("<H", self.data(), at)[0]
                pair = (pair & 0x000F) | (value << 4) if cluster & 1 else (pair & 0xF000) | value
                self.patch(at, struct.pack("<H", pair))

    def chain(self, cluster):
        chain = []
        while 2 <= cluster < (0xFF8 if self.bits == 12 else 0xFFF8) and len(chain) < 10000:
            chain.append(cluster)
            cluster = self.fat_entry(cluster)
        return chain


def raw_entry(name11, attributes, cluster=0, size=0):
    """32 bytes of a directory entry, stamped 1.1.2000 0:00."""
    return name11 + struct.pack("<BBBHHHHHHHI", attributes, 0, 0, 0, 0x2821, 0x2821, 0, 0, 0x2821, cluster, size)


def merging_directories(path, directories, tail_clusters):
    """A FAT16 image of 9 MiB with 512-byte clusters whose directory P
    holds `directories` subdirectories D0000, D0001, ..., each with a
    first cluster of its own ("." and "..", the rest deleted entries),
    all chained into one shared tail of `tail_clusters` clusters of 16
    files each (T0000000.TXT, T0000001.TXT, ...)."""
    mkfs(path, 16, 9, sectors_per_cluster=1)
    image = FatImage(path)
    data = image.data()
    size = image.bps * image.spc
    per_cluster = size // 32
    next_cluster = [2]

    def allocate(count):
        first = next_cluster[0]
        next_cluster[0] += count
        return list(range(first, first + count))

    def set_fat(cluster, value):
        for copy in range(image.fats):
            struct.pack_into("<H", data, image.fat_start + copy * image.fat_sectors * image.bps + cluster * 2, value)

    def write_cluster(cluster, raw):
        at = image.data_start + (cluster - 2) * size
        data[at:at + len(raw)] = raw

    def chain(clusters, last=0xFFFF):
        for a, b in zip(clusters, clusters[1:] + [last]):
            set_fat(a, b)

    parent = allocate((directories + 2 + per_cluster - 1) // per_cluster)
    own = allocate(directories)
    tail = allocate(tail_clusters)
    data[image.root_start:image.root_start + 32] = raw_entry(b"P          ", 0x10, parent[0])
    table = raw_entry(b".          ", 0x10, parent[0]) + raw_entry(b"..         ", 0x10, 0)
    table += b"".join(raw_entry(b"D%04d      " % i, 0x10, own[i]) for i in range(directories))
    for i, cluster in enumerate(parent):
        write_cluster(cluster, table[i * size:(i + 1) * size])
    chain(parent)
    deleted = raw_entry(b"\xe5DELETEDTXT", 0x20) * (per_cluster - 2)
    for cluster in own:
        write_cluster(cluster, raw_entry(b".          ", 0x10, cluster) + raw_entry(b"..         ", 0x10, parent[0]) +
                      deleted)
        set_fat(cluster, tail[0])
    for i, cluster in enumerate(tail):
        write_cluster(cluster, b"".join(raw_entry(b"T%07dTXT" % (i * per_cluster + j), 0x20)
                                        for j in range(per_cluster)))
    chain(tail)
    with open(path, "wb") as f:
        f.write(data)
    return per_cluster


def damaged_base(path):
    volume = floppy(path)
    volume.add_dir("DIR", (2000, 1, 1, 0, 0, 0))
    for i in range(40):  # DIR takes more than one cluster
        volume.add_file("DIR\\F%02d.TXT" % i, b"x", (2000, 1, 1, 0, 0, 0))
    volume.add_dir("DIR\\SUB", (2000, 1, 1, 0, 0, 0))
    volume.add_file("DIR\\SUB\\DEEP.TXT", b"deep", (2000, 1, 1, 0, 0, 0))
    volume.add_file("BIG.DAT", b"NEEDLE" + b"y" * 5000 + b"TAIL", (2000, 1, 1, 0, 0, 0))
    return volume, FatImage(path)


def loop_file_chain(image):
    chain = image.chain(image.entry_cluster(b"BIG     DAT"))
    image.set_fat(chain[3], chain[1])


def loop_directory_chain(image):
    chain = image.chain(image.entry_cluster(b"DIR        "))
    image.set_fat(chain[-1], chain[0])


def file_out_of_range(image):
    image.set_entry_cluster(b"BIG     DAT", 0xFF0)


def chain_out_of_range(image):
    chain = image.chain(image.entry_cluster(b"BIG     DAT"))
    image.set_fat(chain[2], 0xFF0)


def directory_out_of_range(image):
    image.set_entry_cluster(b"DIR        ", 0xFF0)


def subdirectory_to_root(image):
    image.set_entry_cluster(b"SUB        ", 0, image.entry_cluster(b"DIR        "))


def subdirectory_to_parent(image):
    parent = image.entry_cluster(b"DIR        ")
    image.set_entry_cluster(b"SUB        ", parent, parent)


def cross_linked_directories(image):
    """Every F..TXT of DIR becomes a directory pointing at DIR's own SUB,
    whose entries all point back at it: walked once, not 40 ** depth times."""
    parent = image.entry_cluster(b"DIR        ")
    sub = image.entry_cluster(b"SUB        ", parent)
    for offset, raw in image.entries(parent):
        if raw[:1] == b"F":
            image.patch(offset + 11, b"\x10")
            image.patch(offset + 26, struct.pack("<H", sub))
    deep = image.find_entry(b"DEEP    TXT", sub)
    image.patch(deep + 11, b"\x10")
    image.patch(deep + 26, struct.pack("<H", parent))


def hostile_names(image):
    """Names holding a backslash, naming a device or holding control
    characters (an escape sequence, a bell) are not shown."""
    image.patch(image.find_entry(b"BIG     DAT"), b"..\\DIR  ")
    parent = image.entry_cluster(b"DIR        ")
    image.patch(image.find_entry(b"F00     TXT", parent), b"CON     ")
    image.patch(image.find_entry(b"F02     TXT", parent), b"\x1b[2J\x07   ")
    image.patch(image.find_entry(b"F03     TXT", parent), b"F\x7f")


def truncate_in_data(image):
    os.truncate(image.path, image.data_start + 3 * image.spc * image.bps)


def truncate_in_fat(image):
    os.truncate(image.path, image.fat_start + 100)


def zero_bytes_per_sector(image):
    image.patch(11, b"\x00\x00")


def odd_cluster_size(image):
    image.patch(13, b"\x03")


def no_fats(image):
    image.patch(16, b"\x00")


def huge_reserved(image):
    image.patch(14, b"\xff\xff")


def garbage_boot_sector(image):
    image.patch(0, bytes(range(256)) * 2)


# Each damage: what it does, and for a drive that still exists, the paths
# that must be listed (the rest may vary); None: the table is refused.
DAMAGES = [
    (loop_file_chain, ["A:\\DIR", "A:\\BIG.DAT"]),
    (loop_directory_chain, ["A:\\DIR", "A:\\DIR\\F00.TXT", "A:\\BIG.DAT"]),
    (file_out_of_range, ["A:\\DIR", "A:\\DIR\\SUB\\DEEP.TXT", "A:\\BIG.DAT"]),
    (chain_out_of_range, ["A:\\BIG.DAT"]),
    (directory_out_of_range, ["A:\\DIR", "A:\\BIG.DAT"]),
    (subdirectory_to_root, ["A:\\DIR\\SUB"]),
    (subdirectory_to_parent, ["A:\\DIR\\SUB"]),
    (cross_linked_directories, ["A:\\DIR\\F00.TXT"]),
    (hostile_names, ["A:\\DIR\\F01.TXT"]),
    (truncate_in_data, ["A:\\DIR"]),
    (truncate_in_fat, None),
    (zero_bytes_per_sector, None),
    (odd_cluster_size, None),
    (no_fats, None),
    (huge_reserved, None),
    (garbage_boot_sector, None),
]


def sanitized(host):
    """Whether the build is sanitized: its shadow memory needs more address
    space than any limit a test would set."""
    with open(host, "rb") as f:
        return b"__asan_init" in f.read()


def case_merging_directory_chains(work, host):
    """Directories whose chains run into one shared tail: the tail is read
    for the first directory that reaches it and ends the others there, as
    fsck.fat truncates them. With 4,096 directories over a tail of 4,096
    clusters the run ends cleanly within 2 GB of address space, whether
    or not anything matches."""
    path = os.path.join(work, "small.img")
    per_cluster = merging_directories(path, 8, 3)
    r = lupor(host, ["A:", "*.TXT"], "A=" + path)
    expect_equal("the tail once, in the first directory", [l[0] for l in listed(r.output)],
                 ["A:\\P\\D0000\\T%07d.TXT" % i for i in range(3 * per_cluster)])
    r = lupor(host, ["A:", "-d", "/ERSTSUB"], "A=" + path)
    expect_equal("every directory shown", [l[0] for l in listed(r.output)],
                 ["A:\\P\\D%04d" % i for i in range(8)] + ["A:\\P"])
    path = os.path.join(work, "large.img")
    merging_directories(path, 4096, 4096)
    limit = None if sanitized(host) else 2000 * 1000 * 1024
    for words, report in ((["A:", "NOMATCH.XYZ"], b"Keine Dateien"), (["A:", "T0000000.TXT"], b"1 Datei gefunden.")):
        r = lupor(host, words, "A=" + path, address_space=limit, timeout=60)
        expect_equal(" ".join(words) + ": report", report in report_of(r.output), True)
        expect_equal(" ".join(words) + ": standard error", r.error, "")


def case_damaged_images(work, host):
    """Damaged and hostile images end cleanly: no crash, no hang, each entry
    at most once, no content from outside a file's chain; an image with
    implausible boot-sector values is refused with a message, as a missing
    root is."""
    for damage, must_list in DAMAGES:
        path = os.path.join(work, damage.__name__ + ".img")
        volume, image = damaged_base(path)
        damage(image)
        for words in (["A:"], ["A:", '"NEEDLE"'], ["A:", '"TAIL"', "/DOPPELT"], ["A:", "+r", "+1.1.99"]):
            r = lupor(host, words, "A=" + path)
            what = "%s, %s" % (damage.__name__, " ".join(words))
            if must_list is None:
                expect_equal(what + ": exit code", r.exit_code, 255)
                expect_equal(what + ": message " + r.error, "ist kein FAT-Abbild" in r.error, True)
                continue
            paths = [l[0] for l in listed(r.output)]
            expect_equal(what + ": report", b"gefunden." in report_of(r.output), True)
            expect_equal(what + ": each entry once", len(paths), len(set(paths)))
            if words == ["A:"]:
                missing = [p for p in must_list if p not in paths]
                expect_equal(what + ": listed", missing, [])
                expect_equal(what + ": hostile names", [p for p in paths if "CON" in p or "..\\" in p], [])
                expect_equal(what + ": control characters", [c for c in (b"\x1b", b"\x07", b"\x7f") if c in r.output], [])
            if words[1:] == ['"NEEDLE"'] and damage in (file_out_of_range,):
                expect_equal(what + ": nothing read from outside", "A:\\BIG.DAT" in paths, False)


CASES = {name[5:]: function for name, function in sorted(globals().items()) if name.startswith("case_")}


def run_cases(cases, args, kind):
    """Runs the cases named in `args` (every case when none is), each in a
    work folder of its own that is kept when it fails or with --keep.
    Returns the exit status: 1 when any case failed."""
    failed = 0
    keep = args.keep
    for name in args.cases or cases:
        work = tempfile.mkdtemp(prefix="lupor-%s-%s-" % (kind, name))
        try:
            cases[name](work, os.path.abspath(args.host))
            print("ok   %s" % name)
        except Failure as failure:
            failed += 1
            print("FAIL %s: %s\n  (work folder %s)" % (name, failure, work))
            keep = True
        finally:
            if not keep:
                shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


def cases_main(doc, cases, kind, tools=()):
    """The command line of a script of cases: --list names them, --host the
    program, --keep keeps every work folder, and the cases named (all when
    none is) run when every tool in `tools` is installed (/usr/sbin and
    /sbin included)."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    if args.list:
        print("\n".join(cases))
        return 0
    for tool in tools:
        if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool) and not os.path.exists("/sbin/" + tool):
            print("FAIL: %s is not installed (tools/install-deps installs it)" % tool)
            return 1
    os.environ["PATH"] += ":/usr/sbin:/sbin"
    return run_cases(cases, args, kind)


def main():
    return cases_main(__doc__, CASES, "image", ("mformat", "mkfs.fat", "sfdisk", "flock", "fsck.fat"))


if __name__ == "__main__":
    sys.exit(main())
