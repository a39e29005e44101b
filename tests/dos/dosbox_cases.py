#!/usr/bin/env python3
"""Whole-program cases of LUPOR.EXE in DOSBox.

Each case builds its drives (FAT diskette images made with mtools, or a
host folder that DOSBox mounts), writes a DOSBox configuration whose
startup runs a batch file, and runs DOSBox headless and bounded in time.
The batch file starts LUPOR.EXE with standard input and output redirected
to files, and records each exit code through an IF ERRORLEVEL chain (the
DOSBox shell has no %ERRORLEVEL%). The case then compares the bytes that
the program wrote, and reads the images back with mtools.

Usage: dosbox_cases.py --exe-de DE.EXE --exe-en EN.EXE [--host LUPOR] CASE...
       dosbox_cases.py --list
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

# A hung DOSBox (a program waiting for a key that never comes) fails the case.
DOSBOX_SECONDS = 60
TOOL_ENV = dict(os.environ, TZ="UTC", MTOOLS_NO_VFAT="1", MTOOLS_SKIP_CHECK="1")

BANNER = b"\r\nLupor Version 4.1\r\n"
PROGRESS = b"Durchsuche Verzeichnis : "
PROGRESS_EN = b"Searching in Directory : "


class Failure(Exception):
    pass


def expect_equal(what, got, want):
    if got != want:
        raise Failure("%s\n  got:  %r\n  want: %r" % (what, got, want))


def run_tool(*command, **kwargs):
    kwargs.setdefault("env", TOOL_ENV)
    result = subprocess.run(command, capture_output=True, timeout=60, **kwargs)
    if result.returncode != 0:
        raise Failure("%s failed: %s" % (" ".join(command), result.stderr.decode(errors="replace")))
    return result.stdout


def set_stamp(path, stamp):
    """stamp: (year, month, day, hour, minute, second), in UTC."""
    run_tool("touch", "-d", "%04d-%02d-%02d %02d:%02d:%02d" % stamp, path)


class Image:
    """A 1.44 MB FAT diskette image with entries in exactly the order added."""

    # The file DOSBox mounts and how; `path` is what mtools is given.
    mount = "-t floppy"

    def __init__(self, path, sectors_per_cluster, label=None):
        self.path = self.disk = path
        self.staging = path + ".files"
        os.makedirs(self.staging)
        command = ["mformat", "-C", "-i", path, "-f", "1440", "-c", str(sectors_per_cluster)]
        if label:
            command += ["-v", label]
        run_tool(*command, "::")

    def add_dir(self, dos_path, stamp):
        host = os.path.join(self.staging, "d%d" % len(os.listdir(self.staging)), dos_path.split("\\")[-1])
        os.makedirs(host)
        set_stamp(host, stamp)
        parent = "::/" + "/".join(dos_path.split("\\")[:-1])
        run_tool("mcopy", "-s", "-m", "-i", self.path, host, parent)

    def add_file(self, dos_path, content, stamp, attributes=""):
        host = os.path.join(self.staging, "f%d" % len(os.listdir(self.staging)))
        with open(host, "wb") as f:
            f.write(content)
        set_stamp(host, stamp)
        target = "::/" + dos_path.replace("\\", "/")
        run_tool("mcopy", "-m", "-i", self.path, host, target)
        if attributes:
            run_tool("mattrib", "-i", self.path, *attributes.split(), target)

    def read(self, dos_path):
        host = os.path.join(self.staging, "read")
        run_tool("mcopy", "-n", "-o", "-i", self.path, "::/" + dos_path.replace("\\", "/"), host)
        with open(host, "rb") as f:
            return f.read()

    def attributes(self, dos_path):
        return run_tool("mattrib", "-i", self.path, "::/" + dos_path.replace("\\", "/")).decode()

    def listing(self, dos_dir=""):
        return run_tool("mdir", "-a", "-i", self.path, "::/" + dos_dir.replace("\\", "/")).decode()


def sample_image(path, sectors_per_cluster=4, label="LUPORTST"):
    """The common tree: README.TXT, DOC (NOTES.TXT, README.TXT), HIDDEN.SYS
    and BIG.DAT, whose "TEXT" straddles the first 1024-byte block."""
    image = Image(path, sectors_per_cluster, label=label)
    image.add_file("README.TXT", b"hello world\r\n", (1994, 3, 5, 9, 5, 0))
    image.add_dir("DOC", (1994, 3, 5, 9, 5, 0))
    image.add_file("DOC\\NOTES.TXT", b"notes with Text inside\r\n", (1995, 6, 1, 12, 30, 10))
    image.add_file("DOC\\README.TXT", b"other readme", (1999, 12, 24, 23, 59, 58), "+r")
    image.add_file("HIDDEN.SYS", b"sys", (1980, 1, 1, 0, 0, 0), "+h +s -a")
    image.add_file("BIG.DAT", b"." * 1022 + b"TEXT" + b"." * 3974, (2010, 10, 10, 10, 10, 10))
    return image


class Step:
    """One start of LUPOR.EXE: its parameters and standard input, and DOS
    commands run just before it (programs in the run folder, D:)."""

    def __init__(self, tail, stdin=b"", edition="de", before=()):
        for c in "%<>|":
            if c in tail:
                raise ValueError("a DOS batch line cannot pass %r" % c)
        self.tail, self.stdin, self.edition, self.before = tail, stdin, edition, list(before)


class Result:
    def __init__(self, output, exit_code):
        self.output, self.exit_code = output, exit_code


def errorlevel_chain(rc_file):
    lines = ["set RC=0"] + ["if errorlevel %d set RC=%d" % (n, n) for n in range(1, 256)]
    return lines + ["echo %%RC%%> %s" % rc_file]


def run_dosbox(work, exes, steps, images=(), folders=(), start_drive="A", programs=None):
    """Runs the steps in one DOSBox session. images: (letter, Image) for
    diskette drives; folders: (letter, host path, label or None); programs:
    file name to bytes of .COM programs put in the run folder."""
    run = os.path.join(work, "run")
    os.makedirs(run)
    for name, code in (programs or {}).items():
        with open(os.path.join(run, name), "wb") as f:
            f.write(code)
    for edition, exe in exes.items():
        os.makedirs(os.path.join(run, edition.upper()))
        shutil.copy(exe, os.path.join(run, edition.upper(), "LUPOR.EXE"))
    batch = ["@echo off"]
    for i, step in enumerate(steps):
        with open(os.path.join(run, "IN%d.TXT" % i), "wb") as f:
            f.write(step.stdin)
        batch += step.before
        batch.append("d:\\%s\\LUPOR.EXE %s < d:\\IN%d.TXT > d:\\OUT%d.TXT" % (step.edition.upper(), step.tail, i, i))
        batch += errorlevel_chain("d:\\RC%d.TXT" % i)
    with open(os.path.join(run, "CASE.BAT"), "w", newline="\r\n") as f:
        f.write("\n".join(batch) + "\n")

    mounts = ['mount d "%s"' % run]
    for letter, image in images:
        mounts.append('imgmount %s "%s" %s' % (letter.lower(), image.disk, image.mount))
    for letter, host, label in folders:
        mounts.append('mount %s "%s"%s' % (letter.lower(), host, " -label " + label if label else ""))
    conf = os.path.join(work, "dosbox.conf")
    with open(conf, "w") as f:
        f.write("\n".join([
            "[sdl]", "fullscreen=false", "output=surface", "autolock=false",
            "[dosbox]", "machine=svga_s3", "memsize=16",
            "[cpu]", "core=normal", "cputype=386", "cycles=max",
            "[mixer]", "nosound=true",
            "[speaker]", "pcspeaker=false", "tandy=off",
            "[midi]", "mpu401=none", "mididevice=none",
            "[autoexec]"] + mounts + ["%s:" % start_drive.lower(), "call d:\\CASE.BAT", "exit", ""]))

    env = dict(TOOL_ENV, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=work)
    log = open(os.path.join(work, "dosbox.log"), "wb")
    process = subprocess.Popen(["dosbox", "-conf", conf], env=env, stdout=log, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL, start_new_session=True)
    try:
        process.wait(timeout=DOSBOX_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, 9)
        process.wait()
        raise Failure("DOSBox did not finish within %d seconds" % DOSBOX_SECONDS)
    results = []
    for i in range(len(steps)):
        try:
            with open(os.path.join(run, "OUT%d.TXT" % i), "rb") as f:
                output = f.read()
            with open(os.path.join(run, "RC%d.TXT" % i), "rb") as f:
                code = int(f.read().strip())
        except (OSError, ValueError) as error:
            raise Failure("step %d (%s) left no output or exit code: %s" % (i, steps[i].tail, error))
        results.append(Result(output, code))
    return results


def listed_lines(output, prefix=PROGRESS):
    """The listing lines in order, without the carriage return in front and
    the blank fill behind."""
    lines = []
    for chunk in output.split(b"\r\n"):
        at = chunk.rfind(b"\r  ")
        if at >= 0 and chunk[at + 3:at + 4] != b" ":
            lines.append(chunk[at + 1:].rstrip(b" "))
    return lines


def report_of(output, found=b" gefunden."):
    """The report: from the carriage return before the count found."""
    at = output.find(found)
    if at < 0:
        at = output.find(b"Keine Dateien gefunden.")
    if at < 0:
        return b"(no report)"
    return output[output.rfind(b"\r", 0, at):]


def line(path, attributes, size, shown):
    return ("  %s [%s] %d Byte - %s" % (path, attributes, size, shown)).encode("cp437")


SAMPLE_LINES = {
    "README": line("A:\\README.TXT", "A", 13, "5.3.1994 - 9:05:00"),
    "DOC": line("A:\\DOC", "D", 0, "5.3.1994 - 9:05:00"),
    "NOTES": line("A:\\DOC\\NOTES.TXT", "A", 24, "1.6.1995 - 12:30:10"),
    "DOCREADME": line("A:\\DOC\\README.TXT", "RA", 12, "24.12.1999 - 23:59:58"),
    "HIDDEN": line("A:\\HIDDEN.SYS", "HS", 3, "1.1.1980 - 0:00:00"),
    "BIG": line("A:\\BIG.DAT", "A", 5000, "10.10.2010 - 10:10:10"),
}


def sample(*names):
    return [SAMPLE_LINES[n] for n in names]


# ---- The cases ------------------------------------------------------------


def case_listing(work, exes, host):
    """The default listing of a whole diskette, byte for byte: directory
    order, attributes, sizes, stamps, the progress line and its fills."""
    image = sample_image(os.path.join(work, "a.img"))
    (r,) = run_dosbox(work, exes, [Step("A:")], images=[("A", image)])
    expected = BANNER + b"\r\n" + PROGRESS + b"A:"
    for name in ("README", "DOC"):
        expected += b"\r" + SAMPLE_LINES[name] + b"\r\n" + PROGRESS
    expected += b"A:\\DOC"
    for name in ("NOTES", "DOCREADME", "HIDDEN", "BIG"):
        expected += b"\r" + SAMPLE_LINES[name] + b"\r\n" + PROGRESS
    expected += b"\r" + b" " * 25 + b"\r6 Dateien gefunden.\r\n"
    expect_equal("output", r.output, expected)
    expect_equal("exit code", r.exit_code, 6)


def case_criteria(work, exes, host):
    """Masks, attribute, size and date criteria, and the current directory."""
    image = sample_image(os.path.join(work, "a.img"))
    cases = [
        ("A: *.TXT", sample("README", "NOTES", "DOCREADME")),
        ("A: -h", sample("HIDDEN")),
        ("A: -RA *.*", sample("DOC", "HIDDEN")),
        ("A: -gG20", sample("NOTES", "BIG")),
        ("A: -gK13 *.*", sample("DOC", "DOCREADME", "HIDDEN")),
        ("A: -V1.1.1995", sample("README", "DOC", "HIDDEN")),
        ("A: -N24.12.1999", sample("BIG")),
        ("A: -24.12.1999", sample("DOCREADME")),
        ("A: -N12:00:00 -V23:00:00", sample("NOTES")),
        ("A: NONE.*", []),
    ]
    results = run_dosbox(work, exes, [Step(tail) for tail, _ in cases], images=[("A", image)])
    for (tail, lines), r in zip(cases, results):
        expect_equal(tail + ": listing", listed_lines(r.output), lines)
        expect_equal(tail + ": exit code", r.exit_code, len(lines))
    expect_equal("nothing found", report_of(results[-1].output), b"\rKeine Dateien gefunden.\r\n")


def case_content(work, exes, host):
    """Texts and byte sequences in file contents, across the 1024-byte
    blocks that DOS reads, folded unless the exact case is asked for. A
    directory passes the content test without being read."""
    image = sample_image(os.path.join(work, "a.img"))
    cases = [
        ('A: "Text"', sample("DOC", "NOTES", "BIG")),
        ("A: $776F726C64", sample("README", "DOC")),
        ('A: "nowhere" *.TXT', []),
        ('A: "nowhere"', sample("DOC")),
    ]
    results = run_dosbox(work, exes, [Step(tail) for tail, _ in cases], images=[("A", image)])
    for (tail, lines), r in zip(cases, results):
        expect_equal(tail + ": listing", listed_lines(r.output), lines)
        expect_equal(tail + ": exit code", r.exit_code, len(lines))


def case_duplicates(work, exes, host):
    """/DOPPELT lists a name when it turns up a second time, the first one
    before it."""
    image = sample_image(os.path.join(work, "a.img"))
    (r,) = run_dosbox(work, exes, [Step("A: /DOPPELT")], images=[("A", image)])
    expect_equal("listing", listed_lines(r.output), [SAMPLE_LINES["README"], SAMPLE_LINES["DOCREADME"]])
    expect_equal("exit code", r.exit_code, 2)


SIZE_MANY = "Summe der Größen aller Dateien     : ".encode("cp437")
SIZE_ONE = "Größe der Datei                 : ".encode("cp437")


def case_totals(work, exes, host):
    """Sums and occupied space with the cluster sizes DOS reports for two
    diskettes (4 and 1 sectors of 512 bytes a cluster)."""
    a = sample_image(os.path.join(work, "a.img"), sectors_per_cluster=4)
    b = sample_image(os.path.join(work, "b.img"), sectors_per_cluster=1)
    steps = [
        Step("A: *.TXT /GROESSE /BELEGT"),
        Step("A: BIG.DAT /GROESSE /BELEGT /BELEGTHD /BELEGTFD /DISK360"),
        Step("A: B: BIG.DAT /BELEGT"),
    ]
    results = run_dosbox(work, exes, steps, images=[("A", a), ("B", b)])
    expect_equal("three files", report_of(results[0].output),
                 b"\r3 Dateien gefunden.\r\n" + SIZE_MANY + b"49 Byte\r\n"
                 b"Die Dateien belegen                : 6144 Byte\r\n")
    expect_equal("one file", report_of(results[1].output),
                 b"\r1 Datei gefunden.\r\n" + SIZE_ONE + b"5000 Byte\r\n"
                 b"Die Datei belegt                : 6144 Byte\r\n"
                 b"Die Datei belegt auf Festplatte : 8192 Byte\r\n"
                 b"Die Datei belegt auf Diskette   : 5120 Byte\r\n"
                 b"Die Datei belegt 1 360KB-Diskette.\r\n")
    expect_equal("two drives", report_of(results[2].output),
                 b"\r2 Dateien gefunden.\r\nDie Dateien belegen                : 11264 Byte = 11.0 KByte\r\n")
    expect_equal("exit codes", [r.exit_code for r in results], [3, 1, 2])


def case_changes(work, exes, host):
    """Stamp and attribute changes: the listing shows the new values, and the
    files on the image keep their contents and sizes (a file opened for its
    stamp is never emptied or cut). DOSBox 0.74 answers the setting of
    attributes (4301h) and of a file's stamp (5701h) as done without storing
    them, so the new values themselves cannot be read back from its images."""
    image = sample_image(os.path.join(work, "a.img"))
    steps = [Step("A: *.TXT +1.6.94 +12:00:00"), Step("A: BIG.DAT +rh")]
    results = run_dosbox(work, exes, steps, images=[("A", image)])
    expect_equal("stamp listing", listed_lines(results[0].output), [
        line("A:\\README.TXT", "A", 13, "1.6.1994 - 12:00:00"),
        line("A:\\DOC\\NOTES.TXT", "A", 24, "1.6.1994 - 12:00:00"),
        line("A:\\DOC\\README.TXT", "RA", 12, "1.6.1994 - 12:00:00"),
    ])
    expect_equal("attribute listing", listed_lines(results[1].output),
                 [line("A:\\BIG.DAT", "RHA", 5000, "10.10.2010 - 10:10:10")])
    expect_equal("exit codes", [r.exit_code for r in results], [3, 1])
    expect_equal("README.TXT", image.read("README.TXT"), b"hello world\r\n")
    expect_equal("DOC\\NOTES.TXT", image.read("DOC\\NOTES.TXT"), b"notes with Text inside\r\n")
    expect_equal("DOC\\README.TXT", image.read("DOC\\README.TXT"), b"other readme")
    expect_equal("BIG.DAT", len(image.read("BIG.DAT")), 5000)


def case_batch(work, exes, host):
    """The batch file: created on the diskette with a line per file found,
    then extended; read back from the image."""
    image = sample_image(os.path.join(work, "a.img"))
    steps = [Step("=GO.BAT:'COPY'B:' A: *.TXT"), Step("==GO.BAT:'DEL'' A: HIDDEN.SYS")]
    results = run_dosbox(work, exes, steps, images=[("A", image)])
    expect_equal("exit codes", [r.exit_code for r in results], [3, 1])
    expect_equal("GO.BAT", image.read("GO.BAT"),
                 b"COPY A:\\README.TXT B:\r\nCOPY A:\\DOC\\NOTES.TXT B:\r\n"
                 b"COPY A:\\DOC\\README.TXT B:\r\nDEL A:\\HIDDEN.SYS \r\n")


def case_bad_parameter(work, exes, host):
    """A rejected word: message, marker under the word, the echo line with
    the program's path from behind the environment, exit code 255; a bad
    drive letter likewise."""
    image = sample_image(os.path.join(work, "a.img"))
    results = run_dosbox(work, exes, [Step("A: /XYZ"), Step("Q:")], images=[("A", image)])
    expect_equal("bad word", results[0].output,
                 BANNER + b"Falscher Parameter!\r\n" + b"-" * 19 + b"\xBF\r\nD:\\DE\\LUPOR.EXE A: /XYZ ")
    expect_equal("bad drive", results[1].output,
                 BANNER + b"Falscher Laufwerksbuchstabe!\r\n" + b"-" * 16 + b"\xBF\r\nD:\\DE\\LUPOR.EXE Q: ")
    expect_equal("exit codes", [r.exit_code for r in results], [255, 255])


def case_duplicates_out_of_memory(work, exes, host):
    """/DOPPELT over more names than the data segment's heap holds: memory
    runs out without harm to the stack, the names recorded before are each
    found twice, and the report ends with the warning."""
    image = Image(os.path.join(work, "a.img"), 4)
    staging = os.path.join(work, "names")
    os.makedirs(staging)
    names = []
    for i in range(1000):
        names.append(os.path.join(staging, "N%d.TXT" % i))
        open(names[-1], "wb").close()
    for directory in ("ONE", "TWO"):
        image.add_dir(directory, (1994, 3, 5, 9, 5, 0))
        run_tool("mcopy", "-m", "-i", image.path, *names, "::/" + directory)
    (r,) = run_dosbox(work, exes, [Step("A: /DOPPELT /")], images=[("A", image)])
    warning = "Zu wenig Speicher: die Liste der doppelten Namen ist unvollständig.\r\n".encode("cp437")
    report = report_of(r.output)
    expect_equal("warning", report[-len(warning):], warning)
    found = int(report[1:report.index(b" ")])
    if not (0 < found < 2000 and found % 2 == 0):
        raise Failure("found %d: want an even number between 0 and 2000\n%r" % (found, report))
    expect_equal("exit code", r.exit_code, 254 if found > 255 else found)


def case_deepest_paths(work, exes, host):
    """Files whose whole path is as long as DOS allows (a directory path of
    64 characters and an 8.3 name, 78 characters with the drive): the walk
    lists them, and the content search and the changes reach them too."""
    image = Image(os.path.join(work, "a.img"), 4)
    stamp = (1994, 3, 5, 9, 5, 0)
    directory = ""
    paths = []
    for level in range(1, 8):
        directory += ("\\" if directory else "") + "LEVEL%03d" % level
        image.add_dir(directory, stamp)
        paths.append("A:\\%s\\NEEDLE12.TXT" % directory)
        image.add_file(directory + "\\NEEDLE12.TXT", b"a NEEDLE in here", stamp)
    if len(paths[-1]) != 78:
        raise Failure("the deepest path has %d characters, not 78" % len(paths[-1]))
    steps = [Step("A: NEEDLE12.TXT"), Step('A: NEEDLE12.TXT "NEEDLE"'), Step("A: NEEDLE12.TXT +h")]
    results = run_dosbox(work, exes, steps, images=[("A", image)])
    found = [line(p, "A", 16, "5.3.1994 - 9:05:00") for p in paths]
    expect_equal("listing", listed_lines(results[0].output), found)
    expect_equal("content search", listed_lines(results[1].output), found)
    expect_equal("changes", listed_lines(results[2].output), [line(p, "HA", 16, "5.3.1994 - 9:05:00") for p in paths])
    expect_equal("exit codes", [r.exit_code for r in results], [7, 7, 7])


def host_output(host, tail_words, drives, cwd, stdin=b"", output="dos"):
    """The host build's standard output in code page 437, and its exit code.
    output: LUPOR_OUTPUT; by default the DOS screen's byte stream, which is
    what DOS writes into a file."""
    env = dict(os.environ, TZ="UTC", LUPOR_DRIVES=drives, LUPOR_OUTPUT=output)
    result = subprocess.run([host] + tail_words, env=env, cwd=cwd, input=stdin, capture_output=True, timeout=60)
    return result.stdout.decode("utf-8").encode("cp437"), result.returncode


def case_usage(work, exes, host):
    """Without parameters: the usage screen, its pause ended at once by an
    empty standard input, exit code 0; the same bytes as the host build."""
    image = sample_image(os.path.join(work, "a.img"))
    results = run_dosbox(work, exes, [Step(""), Step("", edition="en")], images=[("A", image)])
    expect_equal("exit codes", [r.exit_code for r in results], [0, 0])
    de, en = results[0].output, results[1].output
    expect_equal("German lines", de.count(b"\r\n"), 2 + 23 + 11)
    expect_equal("German pause", de.split(b"\r\n")[24], b"    -- ENTER --")
    expect_equal("English usage", en.split(b"\r\n")[3][:6], b"Usage:")
    if host:
        os.makedirs(os.path.join(work, "c"))
        for edition, output in (("de", de), ("en", en)):
            program = host if edition == "de" else host + "-en"
            want, code = host_output(program, [], "C=" + os.path.join(work, "c"), os.path.join(work, "c"))
            expect_equal(edition + " edition as on the host", output, want)


def case_english(work, exes, host):
    """The English edition: its progress text, date form, keyword and report."""
    image = sample_image(os.path.join(work, "a.img"))
    (r,) = run_dosbox(work, exes, [Step("A: *.TXT /SIZE", edition="en")], images=[("A", image)])
    expect_equal("listing", listed_lines(r.output), [
        line("A:\\README.TXT", "A", 13, "3/5/1994 - 9:05:00"),
        line("A:\\DOC\\NOTES.TXT", "A", 24, "6/1/1995 - 12:30:10"),
        line("A:\\DOC\\README.TXT", "RA", 12, "12/24/1999 - 23:59:58"),
    ])
    expect_equal("progress", r.output[len(BANNER) + 2:len(BANNER) + 2 + len(PROGRESS_EN)], PROGRESS_EN)
    expect_equal("report", report_of(r.output, b" Files found."),
                 b"\r3 Files found.\r\nSum of Sizes of all Files       : 49 Byte\r\n")
    expect_equal("exit code", r.exit_code, 3)


def make_folder_tree(root):
    files = {
        "README.TXT": (b"hello world\r\n", (1994, 3, 5, 9, 5, 0)),
        "DOC/NOTES.TXT": (b"notes with Text inside\r\n", (1995, 6, 1, 12, 30, 10)),
        "DOC/OLD/ARCHIVE.ZIP": (b"PK" + b"\0" * 300, (2001, 2, 3, 4, 5, 6)),
        "DOC/OLD/README.TXT": (b"x" * 2049, (2003, 7, 8, 9, 10, 12)),
        "TOOLS/RUN.BAT": (b"@echo off\r\n", (2010, 10, 10, 10, 10, 10)),
        "TOOLS/EMPTY.DAT": (b"", (1980, 1, 1, 0, 0, 0)),
    }
    for name, (content, stamp) in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        set_stamp(path, stamp)
    for d in ("DOC/OLD", "DOC", "TOOLS"):
        set_stamp(os.path.join(root, d), (1999, 9, 9, 9, 9, 8))


def file_lines(lines):
    """Listing lines of files only: DOSBox reports a mounted folder's
    directories with the host's directory size and its own label entry."""
    return sorted(l for l in lines if b" [V] " not in l and b"D] " not in l.split(b" Byte")[0])


def case_host_agrees(work, exes, host):
    """One folder, mounted in DOSBox and given to the host build as drive C:
    the same files with the same columns and the same reports. DOSBox lists
    a folder in an order of its own, so the lines are compared as sets."""
    if not host:
        raise Failure("the host build is needed for this case (--host)")
    tree = os.path.join(work, "tree")
    make_folder_tree(tree)
    tails = ["C:", "C: *.TXT /GROESSE", "C: -D -gG100 /GROESSE", 'C: "Text"', "C: /DOPPELT"]
    results = run_dosbox(work, exes, [Step(t) for t in tails], folders=[("C", tree, None)], start_drive="C")
    for tail, r in zip(tails, results):
        want, code = host_output(host, tail.split(), "C=" + tree, tree)
        expect_equal(tail + ": files listed", file_lines(listed_lines(r.output)), file_lines(listed_lines(want)))
        if "-g" not in tail:  # DOSBox gives a folder's directories the host's size
            expect_equal(tail + ": directories listed",
                         sorted(l.split(b" [")[0] for l in listed_lines(r.output) if b"D] " in l),
                         sorted(l.split(b" [")[0] for l in listed_lines(want) if b"D] " in l))
        if b"/GROESSE" in tail.encode() or b"\"" in tail.encode():
            expect_equal(tail + ": report", report_of(r.output), report_of(want))


# .COM programs that set the screen up through the video BIOS (int 10h) and
# put keystrokes into the BIOS keyboard buffer (int 16h, function 05h).
SET_MODE_40X25 = bytes([0xB8, 0x01, 0x00, 0xCD, 0x10, 0xC3])            # mode 01h
SET_MODE_80X25 = bytes([0xB8, 0x03, 0x00, 0xCD, 0x10, 0xC3])            # mode 03h
SET_MODE_80X50 = bytes([0xB8, 0x03, 0x00, 0xCD, 0x10,                   # mode 03h,
                        0xB8, 0x12, 0x11, 0xB3, 0x00, 0xCD, 0x10, 0xC3])  # 8x8 font
SET_MODE_132X25 = bytes([0xB8, 0x55, 0x00, 0xCD, 0x10, 0xC3])  # S3 mode 55h
PUSH_TWO_ENTERS = bytes([0xB4, 0x05, 0xB9, 0x0D, 0x1C, 0xCD, 0x16] * 2 + [0xC3])


def progress_paths(output, prefix=PROGRESS):
    """The paths the progress line showed, in order, without the fill."""
    paths = []
    at = output.find(prefix)
    while at >= 0:
        start = at + len(prefix)
        end = min([e for e in (output.find(b"\r", start), output.find(b"\n", start)) if e >= 0] or [len(output)])
        paths.append(output[start:end].rstrip(b" "))
        at = output.find(prefix, start)
    return [p for p in paths if p]


def make_deep_folder(root, depth):
    """A chain of directories of 12-character names, a file at the bottom;
    returns the DOS path of the deepest directory on drive C."""
    path, dos = root, "C:"
    for level in range(1, depth + 1):
        name = "LEVELDIR.N%02d" % level
        path = os.path.join(path, name)
        dos += "\\" + name
        os.makedirs(path)
    with open(os.path.join(path, "F.TXT"), "wb") as f:
        f.write(b"x")
    return dos


def case_screen_size(work, exes, host):
    """The screen's size from the BIOS data area: the progress path is
    shortened to the row of 80 and of 40 columns and shown whole on 132;
    on 50 rows the pager prompts after 47 lines and then every 49. The
    shortened path is the host build's at 80 columns."""
    tree = os.path.join(work, "tree")
    deepest = make_deep_folder(tree, 5).encode()  # 67 characters
    many = os.path.join(work, "many")
    os.makedirs(many)
    for i in range(100):
        open(os.path.join(many, "F%d.TXT" % (100 + i)), "wb").close()
    programs = {"M40.COM": SET_MODE_40X25, "M80.COM": SET_MODE_80X25, "M8050.COM": SET_MODE_80X50,
                "M132.COM": SET_MODE_132X25, "KEYS.COM": PUSH_TWO_ENTERS}
    steps = [Step("C: /N"), Step("C: /N", before=["d:\\M132.COM"]), Step("C: /N", before=["d:\\M40.COM"]),
             Step("E: /N /P", before=["d:\\M8050.COM", "d:\\KEYS.COM"]), Step("C: /N", before=["d:\\M80.COM"])]
    results = run_dosbox(work, exes, steps, folders=[("C", tree, None), ("E", many, None)], start_drive="C",
                         programs=programs)
    # A mounted folder has a volume label entry of DOSBox's own, found too.
    expect_equal("exit codes", [r.exit_code for r in results], [7, 7, 7, 101, 7])
    at80, at132, at40, _, again80 = [progress_paths(r.output) for r in results]
    shortened = b"C:\\...\\LEVELDIR.N03\\LEVELDIR.N04\\LEVELDIR.N05"
    if shortened not in at80 or deepest in at80:
        raise Failure("80 columns: want %r shown for %r\n%r" % (shortened, deepest, at80))
    expect_equal("80 columns: every path fits the row", [p for p in at80 if len(p) > 54], [])
    if deepest not in at132:
        raise Failure("132 columns: want %r shown whole\n%r" % (deepest, at132))
    expect_equal("40 columns: every path fits the row", [p for p in at40 if len(p) > 14], [])
    if not any(p.startswith(b"C:\\...") for p in at40):
        raise Failure("40 columns: no shortened path\n%r" % at40)
    expect_equal("80 columns again", again80, at80)
    pages = [len(listed_lines(part)) for part in results[3].output.split(b"Weiter mit beliebiger Taste...")]
    expect_equal("50 rows: lines per page", pages, [47, 49, 5])
    if host:
        want, code = host_output(host, ["C:", "/N"], "C=" + tree, tree)
        expect_equal("host at 80 columns: progress paths", sorted(progress_paths(want)), sorted(at80))


def case_help_words(work, exes, host):
    """--help and /? show the usage screen without its pause, --version the
    banner; each ends with exit code 0, as on the host."""
    tails = ["--help", "/?", "--version", "--help"]
    steps = [Step(t) for t in tails[:3]] + [Step(tails[3], edition="en")]
    results = run_dosbox(work, exes, steps, start_drive="D")
    expect_equal("exit codes", [r.exit_code for r in results], [0, 0, 0, 0])
    expect_equal("the two help words", results[0].output, results[1].output)
    if b"-- ENTER --" in results[0].output or not results[0].output.endswith(b"$Hexzahl         - sucht nach Bytefolge\r\n"):
        raise Failure("usage without its pause: %r" % results[0].output)
    expect_equal("version", results[2].output, BANNER)
    if host:
        os.makedirs(os.path.join(work, "c"))
        for tail, result, program in zip(tails, results, [host] * 3 + [host + "-en"]):
            want, code = host_output(program, [tail], "C=" + os.path.join(work, "c"), os.path.join(work, "c"))
            expect_equal(tail + " as on the host", result.output, want)
            expect_equal(tail + " exit code on the host", code, 0)


class HardDisk(Image):
    """A hard-disk image with one FAT16 partition at 1 MiB, which DOSBox
    mounts as a drive and mtools reaches at its offset."""

    # DOSBox takes the geometry from the command: 50 cylinders of 16 heads
    # and 63 sectors.
    CYLINDERS, HEADS, SECTORS = 50, 16, 63
    mount = "-t hdd -fs fat -size 512,%d,%d,%d" % (SECTORS, HEADS, CYLINDERS)

    def __init__(self, path):
        self.disk = path
        self.path = path + "@@1048576"
        self.staging = path + ".files"
        os.makedirs(self.staging)
        total = self.CYLINDERS * self.HEADS * self.SECTORS
        run_tool("truncate", "-s", str(total * 512), path)
        sectors = total - 2048
        subprocess.run(["sfdisk", "-q", path], input=b"label: dos\nstart=2048, type=6\n", check=True,
                       capture_output=True, env=TOOL_ENV)
        run_tool(shutil.which("mkfs.fat") or "/usr/sbin/mkfs.fat", "-F", "16", "--offset", "2048",
                 "-h", "2048", path, str(sectors // 2))


def case_image_drives_agree(work, exes, host):
    """The host build on image drives prints the very bytes LUPOR.EXE prints
    in DOSBox on the same images: a diskette and a partitioned hard disk,
    for listings, criteria, content search, duplicates and totals with the
    images' own cluster sizes; both images hold long-name entries and
    deleted entries, passed over alike. What DOSBox 0.74 cannot show is left
    out: it gives no volume label entry in a search of all entries (the
    images have none), it stores no change (see case_changes), and it mounts
    no FAT32 volume (the host tests hold FAT32 against mtools)."""
    if not host:
        raise Failure("the host build is needed for this case (--host)")
    a = sample_image(os.path.join(work, "a.img"), sectors_per_cluster=4, label=None)
    c = HardDisk(os.path.join(work, "hdd.img"))
    c.add_dir("GAMES", (1993, 4, 4, 14, 0, 0))
    c.add_dir("GAMES\\OLD", (1993, 4, 4, 14, 0, 2))
    c.add_file("GAMES\\OLD\\README.TXT", b"an old Text" * 300, (1993, 4, 5, 8, 0, 0), "+r")
    c.add_file("GAMES\\PLAY.EXE", b"MZ" + bytes(range(256)) * 40, (1993, 4, 5, 8, 0, 4))
    c.add_file("AUTOEXEC.BAT", b"@echo off\r\n", (1994, 1, 1, 0, 0, 0), "+h")
    c.add_file("NOTES.TXT", b"", (2000, 2, 29, 23, 59, 58))
    # A long name (its short name and long-name entries stored by mtools)
    # and a deleted file in the root and in a subdirectory of each image.
    long_names = dict(TOOL_ENV)
    long_names.pop("MTOOLS_NO_VFAT", None)
    host_file = os.path.join(work, "long name")
    with open(host_file, "wb") as f:
        f.write(b"a long Text")
    set_stamp(host_file, (2003, 3, 3, 3, 3, 2))
    for image, folder in ((a, "DOC"), (c, "GAMES")):
        for parent in ("", folder + "/"):
            run_tool("mcopy", "-m", "-i", image.path, host_file, "::/" + parent + "A Long File Name.txt",
                     env=long_names)
            image.add_file(parent.replace("/", "\\") + "GONE.TXT", b"gone", (2001, 1, 1, 0, 0, 0))
            run_tool("mdel", "-i", image.path, "::/" + parent + "GONE.TXT")
    tails = ["A:", "C:", "A: *.TXT -N1.1.1995", "C: -h", "A: -RA *.*", 'A: C: "Text"', "C: $4D5A00",
             "A: C: /DOPPELT", "A: BIG.DAT /GROESSE /BELEGT /BELEGTHD /BELEGTFD /DISK360 /DISK144",
             "A: C: /GROESSE /BELEGT /BELEGTFD /DISK720", "C: -d /ERSTSUB", "C: -gG4000 /1"]
    results = run_dosbox(work, exes, [Step(t) for t in tails], images=[("A", a), ("C", c)])
    drives = "A=%s;C=%s" % (a.disk, c.disk)
    for tail, r in zip(tails, results):
        want, code = host_output(host, tail.split(), drives, "/")
        expect_equal(tail + ": output", r.output, want)
        expect_equal(tail + ": exit code", r.exit_code, code)


BASIC_DATA = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"
LINUX_FS = "0FC63DAF-8483-4772-8E79-3D69D8477DE4"


def lay_out(path, mib, script):
    """Partitions a new disk image of `mib` MiB with sfdisk; returns
    {number: (first sector, sectors)}, numbered as sfdisk names the devices."""
    run_tool("truncate", "-s", "%dM" % mib, path)
    subprocess.run(["sfdisk", "-q", path], input=script.encode(), check=True, capture_output=True, env=TOOL_ENV)
    table = json.loads(run_tool("sfdisk", "-J", path))["partitiontable"]
    return {int(p["node"][len(path):]): (p["start"], p["size"]) for p in table["partitions"]}


class Partition(Image):
    """A FAT volume made by mkfs.fat in a partition of a disk image, filled
    by mtools at its offset; `mount` is set once DOSBox's copy is made."""

    def __init__(self, disk, place, bits, sectors_per_cluster, label=None):
        self.start, self.sectors = place
        self.whole = disk
        self.path = "%s@@%d" % (disk, self.start * 512)
        self.staging = "%s.%d.files" % (disk, self.start)
        os.makedirs(self.staging)
        command = [shutil.which("mkfs.fat") or "/usr/sbin/mkfs.fat", "-F", str(bits), "-s", str(sectors_per_cluster),
                   "--offset", str(self.start)]
        if label:
            command += ["-n", label]
        run_tool(*command + [disk, str(self.sectors // 2)])

    def volume_bytes(self):
        with open(self.whole, "rb") as f:
            f.seek(self.start * 512)
            return f.read(self.sectors * 512)

    def copy_for_dosbox(self, path):
        """DOSBox 0.74 mounts only a hard disk's first partition and reads the
        first sector of any image larger than 2880 KiB as an MBR, even one
        mounted as a diskette. A volume of up to 2880 KiB is copied bare and
        mounted as a diskette; a larger one is copied behind an MBR whose
        one entry holds it at 1 MiB."""
        data = self.volume_bytes()
        if len(data) <= 2880 * 1024:
            with open(path, "wb") as f:
                f.write(data)
            self.disk, self.mount = path, "-t floppy"
            return
        heads, sectors = 16, 63
        cylinders = -(-(2048 + self.sectors) // (heads * sectors))
        run_tool("truncate", "-s", str(cylinders * heads * sectors * 512), path)
        subprocess.run(["sfdisk", "-q", path], input=b"label: dos\nstart=2048, size=%d, type=6\n" % self.sectors,
                       check=True, capture_output=True, env=TOOL_ENV)
        with open(path, "r+b") as f:
            f.seek(2048 * 512)
            f.write(data)
        self.disk, self.mount = path, "-t hdd -fs fat -size 512,%d,%d,%d" % (sectors, heads, cylinders)


def partitioned_disks(work):
    """An MBR disk (a FAT16 primary, 1; an extended partition, 2, holding a
    FAT12 logical drive of 1440 KiB, 5, and a FAT16 one, 6) and a GPT disk
    (a Linux partition, 1, and a basic data FAT16 partition, 2), each FAT
    volume with clusters of its own size. README.TXT is on 5 and on the
    GPT's 2, SHARED.DAT on 5 and 6 (in a subdirectory there)."""
    mbr = os.path.join(work, "mbr.img")
    places = lay_out(mbr, 56, "label: dos\nsize=16MiB, type=6\ntype=5\nsize=2880, type=1\nsize=32MiB, type=e\n")
    expect_equal("sfdisk's numbers on the MBR disk", sorted(places), [1, 2, 5, 6])
    gpt = os.path.join(work, "gpt.img")
    gpt_places = lay_out(gpt, 24, "label: gpt\nsize=1MiB, type=%s\nsize=16MiB, type=%s\n" % (LINUX_FS, BASIC_DATA))
    expect_equal("sfdisk's numbers on the GPT disk", sorted(gpt_places), [1, 2])

    primary = Partition(mbr, places[1], 16, 4, label="PRIMARY")
    primary.add_file("CONFIG.SYS", b"FILES=30\r\n", (1991, 11, 11, 11, 11, 10))
    primary.add_dir("DOS", (1991, 11, 11, 11, 12, 0))
    primary.add_file("DOS\\EDIT.TXT", b"edit a Needle" * 200, (1991, 11, 11, 11, 12, 2), "+r")

    small = Partition(mbr, places[5], 12, 2)
    small.add_file("README.TXT", b"see the manual\r\n", (1992, 2, 29, 8, 15, 30))
    small.add_dir("DOCS", (1992, 3, 1, 0, 0, 0))
    small.add_file("DOCS\\MANUAL.TXT", b"." * 1021 + b"a NEEDLE" + b"." * 2000, (1992, 3, 1, 12, 0, 0))
    small.add_dir("DOCS\\OLD", (1992, 3, 1, 0, 0, 2))
    small.add_file("DOCS\\OLD\\IO.SYS", b"io" * 700, (1980, 1, 1, 0, 0, 0), "+h +s +r -a")
    small.add_file("SHARED.DAT", b"one", (1996, 6, 6, 6, 6, 6), "-a")

    large = Partition(mbr, places[6], 16, 8)
    large.add_dir("GAMES", (1995, 5, 5, 5, 5, 4))
    large.add_file("GAMES\\PLAY.EXE", b"MZ" + bytes(range(256)) * 40, (1995, 5, 5, 5, 6, 0))
    large.add_file("GAMES\\SHARED.DAT", b"two", (1997, 7, 7, 7, 7, 6))
    large.add_file("NOTES.TXT", b"no needle here, but a neeDLE", (2004, 4, 4, 4, 4, 4))
    large.add_file("BACKUP.BAK", b"", (2020, 12, 31, 23, 59, 58), "+h")

    basic = Partition(gpt, gpt_places[2], 16, 1)
    basic.add_dir("ARCHIVE", (1998, 8, 8, 8, 8, 8))
    basic.add_file("ARCHIVE\\REPORT.TXT", b"x" * 1537, (1998, 8, 9, 10, 11, 12), "+r")
    basic.add_file("README.TXT", b"read me Needle", (2001, 9, 9, 9, 9, 8))
    return mbr, primary, small, large, basic


def case_partition_volumes_agree(work, exes, host):
    """The logical drives of an MBR disk and a GPT disk's basic data
    partition, given to the host build as disk.img:N and to LUPOR.EXE in
    DOSBox as copies of the volumes (DOSBox 0.74 cannot choose a partition),
    and the disk whole, whose first partition DOSBox takes: the same bytes
    and exit codes for listings, criteria, content search, duplicates and
    totals with each volume's cluster size, in both editions. The primary's
    volume label is listed by the host (as mdir shows it) and never by
    DOSBox, so it is left out of the jobs on C: but one, which holds that
    difference."""
    if not host:
        raise Failure("the host build is needed for this case (--host)")
    mbr, primary, small, large, basic = partitioned_disks(work)
    for volume, name in ((small, "l5.img"), (large, "l6.img"), (basic, "g2.img")):
        volume.copy_for_dosbox(os.path.join(work, name))
    whole = HardDisk.__new__(HardDisk)
    whole.disk = mbr
    whole.mount = "-t hdd -fs fat -size 512,63,16,%d" % (os.path.getsize(mbr) // (512 * 16 * 63))
    jobs = [
        ("de", "E:"), ("de", "F:"), ("de", "G:"), ("de", "E: F: G: /NAGDZ"),
        ("de", "E: F: G: -h"), ("de", "E: F: -N1.1.1995 -D"), ("de", "F: G: -RA *.*"),
        ("de", 'E: F: G: "Needle"'), ("de", 'E: F: "NEEDLE" /GK'), ("de", "F: $4D5A00"),
        ("de", "E: F: G: /DOPPELT"),
        ("de", "E: F: G: /GROESSE /BELEGT /BELEGTHD /BELEGTFD"),
        ("de", "F: PLAY.EXE /GROESSE /BELEGT /BELEGTFD /DISK360 /DISK144"),
        ("de", "C: -V1.1.1995 /GROESSE /BELEGT"), ("de", "C: -r"), ("de", 'C: "needle" -V1.1.1995'),
        ("en", "E: F: G: /DUP"), ("en", "G: /SIZE /USES /USESHD"), ("en", "E: -D"), ("en", "F: G: /NASDT"),
        ("de", "C: -v"),
    ]
    results = run_dosbox(work, exes, [Step(t, edition=e) for e, t in jobs],
                         images=[("C", whole), ("E", small), ("F", large), ("G", basic)])
    drives = "C=%s:1;E=%s:5;F=%s:6;G=%s:2" % (mbr, mbr, mbr, os.path.join(work, "gpt.img"))
    for (edition, tail), r in zip(jobs[:-1], results):
        want, code = host_output(host if edition == "de" else host + "-en", tail.split(), drives, "/")
        expect_equal(tail + ": output", r.output, want)
        expect_equal(tail + ": exit code", r.exit_code, code)
    want, code = host_output(host, ["C:", "-v"], drives, "/")
    label = [l for l in listed_lines(want)]
    if len(label) != 1 or not label[0].startswith(b"  C:\\PRIMARY [V] 0 Byte - ") or code != 1:
        raise Failure("the host's label entry on C: %r (exit code %d)" % (label, code))
    if "PRIMARY" not in primary.listing():
        raise Failure("mdir shows no label PRIMARY:\n" + primary.listing())
    expect_equal("DOSBox's label search on C:", report_of(results[-1].output), b"\rKeine Dateien gefunden.\r\n")
    expect_equal("DOSBox's label search on C: exit code", results[-1].exit_code, 0)


def rename_stored(path, stored, wanted):
    """Gives the entry stored as `stored` (11 bytes) the name `wanted`, for
    names mtools will not store."""
    with open(path, "r+b") as f:
        data = f.read()
        at = data.find(stored)
        if at < 0 or at % 32:
            raise Failure("no entry %r in %s" % (stored, path))
        f.seek(at)
        f.write(wanted)


def case_names_without_extension(work, exes, host):
    """Names DOS shows as they are stored: COM5 to COM9 and LPT4 to LPT9 are
    no devices (only COM1 to COM4 and LPT1 to LPT3 are), and names without
    an extension. The host build on the same image prints what LUPOR.EXE
    prints in DOSBox, but for one difference of DOSBox's: it writes a file
    name without an extension with a trailing dot (F2_5.) into the find
    record, where DOS writes none; a directory's name it writes without."""
    if not host:
        raise Failure("the host build is needed for this case (--host)")
    a = Image(os.path.join(work, "a.img"), 1, label=None)
    bare = ["F2_5", "COM5", "LPT4", "NOEXT\\G"]
    for name in ("F2_5", "COM5", "COM9.DAT", "LPQ4", "LPT9.LOG"):
        a.add_file(name, b"a Text in " + name.encode(), (1994, 3, 5, 9, 5, 0))
    a.add_dir("NOEXT", (1994, 3, 5, 9, 5, 0))
    a.add_file("NOEXT\\G", b"no Text", (1994, 3, 5, 9, 5, 0))
    rename_stored(a.path, b"LPQ4       ", b"LPT4       ")
    tails = ["A:", 'A: "Text"', "A: COM?.* LPT?.*"]
    results = run_dosbox(work, exes, [Step(t) for t in tails], images=[("A", a)])
    for tail, r in zip(tails, results):
        want, code = host_output(host, tail.split(), "A=" + a.disk, "/")
        for name in bare:
            want = want.replace(b"  A:\\" + name.encode() + b" [", b"  A:\\" + name.encode() + b". [")
        expect_equal(tail + ": output", r.output, want)
        expect_equal(tail + ": exit code", r.exit_code, code)
    expect_equal("listed", [l.split(b" [")[0].strip() for l in listed_lines(results[0].output)],
                 [b"A:\\F2_5.", b"A:\\COM5.", b"A:\\COM9.DAT", b"A:\\LPT4.", b"A:\\LPT9.LOG", b"A:\\NOEXT",
                  b"A:\\NOEXT\\G."])


class Disc:
    """An ISO 9660 image made by genisoimage from a folder, for imgmount -t iso."""

    mount = "-t iso"

    def __init__(self, path, tree, label, level=1, hidden=()):
        command = ["genisoimage", "-quiet", "-iso-level", str(level), "-V", label, "-o", path]
        for name in hidden:
            command += ["-hidden", name]
        run_tool(*command + [tree])
        self.disk = path


def host_as_dosbox_shows_cds(output):
    """The host's output on a CD drive as DOSBox 0.74 gives it: every file
    [A] where the CD-ROM extensions give it read-only (the lines keep their
    length)."""
    return output.replace(b" [R] ", b" [A] ").replace(b" [RH] ", b" [HA] ")


def case_cd_drive_agrees(work, exes, host):
    """A level 1 and a level 2 disc made by genisoimage, given to the host
    build as CD drives and to LUPOR.EXE in DOSBox by imgmount -t iso: the
    same bytes and exit codes for listings (names, disc order, sizes, a
    directory with its extent's size, stamps to the even second, hidden
    files and directories), criteria, content search across a block
    boundary, duplicates and totals with clusters of 2048 bytes, in both
    editions, once the host's read-only files are written as DOSBox gives
    them (every file [A]). The label entry is left out (-V): DOSBox dates it
    0.0.1980, the host with the volume's creation; so are level 2 names
    without a dot, which DOSBox cuts to 12 characters."""
    if not host:
        raise Failure("the host build is needed for this case (--host)")
    tree = os.path.join(work, "disc")
    files = {"README.TXT": (b"read me", (1994, 3, 5, 9, 5, 0)),
             "DOCS/MANUAL.TXT": (b"." * 2045 + b"Needle" + b"x" * 3000, (1995, 6, 1, 12, 30, 11)),
             "DOCS/OLD/NOTE.TXT": (b"an old Text", (1996, 1, 2, 3, 4, 5)),
             "SECRET.DAT": (b"secret Text", (1997, 7, 7, 7, 7, 7)),
             "HIDDEN/IN.TXT": (b"inside", (1997, 7, 7, 7, 7, 9)),
             "GAMES/PLAY.EXE": (b"MZ\0" + bytes(range(256)) * 20, (1998, 8, 8, 8, 8, 8)),
             "GAMES/README.TXT": (b"games", (1999, 1, 1, 0, 0, 0))}
    for name, (content, stamp) in files.items():
        path = os.path.join(tree, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        set_stamp(path, stamp)
    for d in ("DOCS/OLD", "DOCS", "GAMES", "HIDDEN"):
        set_stamp(os.path.join(tree, d), (1999, 9, 9, 9, 9, 8))
    level1 = Disc(os.path.join(work, "l1.iso"), tree, "FIRSTDISC", hidden=["SECRET.DAT", "HIDDEN"])
    long_name = os.path.join(tree, "GAMES", "A_LONGER_NAME.TEXT")
    with open(long_name, "wb") as f:
        f.write(b"a long Text")
    set_stamp(long_name, (2001, 1, 1, 1, 1, 1))
    level2 = Disc(os.path.join(work, "l2.iso"), tree, "LEVELTWO", level=2, hidden=["SECRET.DAT"])
    jobs = [("de", "E: -V"), ("de", "F: -V"), ("de", "E: F: -V -h"), ("de", "E: -V *.TXT -N1.1.1995"),
            ("de", 'E: F: -V "Text"'), ("de", 'E: -V "NEEDLE" /GK'), ("de", "F: -V $4D5A00"),
            ("de", "E: F: -V /DOPPELT"), ("de", "E: F: -V /GROESSE /BELEGT /BELEGTFD /DISK360"),
            ("de", "E: -d /ERSTSUB"), ("de", "F: -V -gG4000"), ("en", "E: F: -V /DUP"),
            ("en", "F: -V /SIZE /USES")]
    results = run_dosbox(work, exes, [Step(t, edition=e) for e, t in jobs], images=[("E", level1), ("F", level2)])
    drives = "E=%s;F=%s" % (level1.disk, level2.disk)
    for (edition, tail), r in zip(jobs, results):
        want, code = host_output(host if edition == "de" else host + "-en", tail.split(), drives, "/")
        expect_equal(tail + ": output", r.output, host_as_dosbox_shows_cds(want))
        expect_equal(tail + ": exit code", r.exit_code, code)
    expect_equal("something listed on each disc", all(listed_lines(r.output) for r in results[:2]), True)


def probe_iso_drive(work, exes):
    """What LUPOR.EXE lists on ISO 9660 images in DOSBox 0.74 (not a case:
    the host reads no disc images as drives yet). Returns (tail, output)
    pairs. What it showed: the label as an entry [V] of 0 bytes dated
    0.0.1980 - 0:00:00, its first 8 characters, a dot once it has 8 or
    more, then at most 3 (LEVELTWO. for LEVELTWO); the entries in the
    disc's order without ";1"; every file [A] and never R, a hidden one
    [HA], a directory [D] with its extent's size (2048 bytes); the seconds
    rounded down to even; on level 2 a long name with a dot cut to 8.3
    (A_LONGER.TEX), one without a dot cut to 12 characters, a directory
    so cut is listed but cannot be walked; clusters of 1 sector of 2048
    bytes (60000 clusters, none free, whatever the disc's size)."""
    tree = os.path.join(work, "disc")
    stamps = {"README.TXT": (1994, 3, 5, 9, 5, 0), "DOCS/MANUAL.TXT": (1995, 6, 1, 12, 30, 10),
              "DOCS/OLD/NOTE.TXT": (1996, 1, 2, 3, 4, 5), "SECRET.DAT": (1997, 7, 7, 7, 7, 7),
              "ZETA.TXT": (1997, 7, 7, 7, 7, 7), "ALPHA.TXT": (1997, 7, 7, 7, 7, 7),
              "GAMES/PLAY.EXE": (1997, 7, 7, 7, 7, 7)}
    for name, stamp in stamps.items():
        path = os.path.join(tree, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"x" * 5000 if name.endswith("MANUAL.TXT") else name.encode())
        set_stamp(path, stamp)
    for d in ("DOCS/OLD", "DOCS", "GAMES"):
        set_stamp(os.path.join(tree, d), (1999, 9, 9, 9, 9, 8))
    level1 = Disc(os.path.join(work, "l1.iso"), tree, "MYDISC", hidden=["SECRET.DAT"])
    long_name = os.path.join(tree, "A_LONGER_NAME_HERE.TEXT")
    with open(long_name, "wb") as f:
        f.write(b"long")
    set_stamp(long_name, (2001, 1, 1, 1, 1, 1))
    level2 = Disc(os.path.join(work, "l2.iso"), tree, "LEVELTWO", level=2, hidden=["SECRET.DAT"])
    tails = ["E:", "E: /GROESSE /BELEGT", "E: -v", "E: -h", "F:"]
    results = run_dosbox(work, exes, [Step(t) for t in tails], images=[("E", level1), ("F", level2)])
    return [(t, r.output) for t, r in zip(tails, results)]


CASES = {name[5:]: function for name, function in sorted(globals().items()) if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe-de")
    parser.add_argument("--exe-en")
    parser.add_argument("--host")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--probe-iso", action="store_true", help="print what LUPOR.EXE lists on ISO images")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    for tool in ("dosbox", "mformat", "mcopy", "mattrib", "mdir"):
        if not shutil.which(tool):
            print("FAIL: %s is not installed (tools/install-deps installs it)" % tool)
            return 1
    exes = {"de": args.exe_de, "en": args.exe_en}
    if args.probe_iso:
        work = tempfile.mkdtemp(prefix="lupor-dos-iso-")
        for tail, output in probe_iso_drive(work, exes):
            print("== %s\n%s" % (tail, "\n".join(l.decode("cp437") for l in listed_lines(output))))
            print(report_of(output).decode("cp437").strip())
        shutil.rmtree(work, ignore_errors=True)
        return 0
    host = os.path.abspath(args.host) if args.host else None
    failed = 0
    for name in args.cases or CASES:
        work = tempfile.mkdtemp(prefix="lupor-dos-%s-" % name)
        try:
            CASES[name](work, exes, host)
            print("ok   %s" % name)
        except Failure as failure:
            failed += 1
            print("FAIL %s: %s\n  (work folder %s)" % (name, failure, work))
            args.keep = True
        finally:
            if not args.keep:
                shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
