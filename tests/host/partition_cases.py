#!/usr/bin/env python3
"""Cases of the host build on partitioned disk images: MBR disks with logical
drives and GPT disks laid out by sfdisk, whose numbering (sfdisk's device
names) is the oracle for ":N", with FAT volumes made by mkfs.fat --offset in
the partitions and mtools (mdir -i image@@offset) as the oracle for what a
drive shows. Tables damaged on purpose (a GPT header overwritten, a chain
of logical drives that loops or overlaps) must end cleanly.

Usage: partition_cases.py --host LUPOR CASE...
       partition_cases.py --list
"""
import json
import os
import shutil
import struct
import subprocess
import sys

from image_drive_cases import cases_main, Failure, Volume, expect_as_mtools_shows, expect_equal, listed, lupor, run_tool, \
    sample_tree

MIB = 2048  # sectors
BASIC_DATA = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"
EFI_SYSTEM = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"
LINUX_FS = "0FC63DAF-8483-4772-8E79-3D69D8477DE4"


def sfdisk(path, script):
    subprocess.run(["sfdisk", "-q", path], input=script.encode(), check=True, capture_output=True)
    table = json.loads(run_tool("sfdisk", "-J", path))["partitiontable"]
    # The number of each partition is the one sfdisk gives its device name.
    return {int(p["node"][len(path):]): (p["start"], p["size"]) for p in table["partitions"]}


def make_fat(path, start, sectors, bits, label):
    command = ["mkfs.fat", "-F", str(bits), "-n", label, "--offset", str(start)]
    if bits == 12:
        command += ["-s", "8"]
    if bits == 32:
        command += ["-s", "1"]
    run_tool(*command + [path, str(sectors // 2)])
    return Volume(path, start * 512)


# ---- MBR disks with logical drives -------------------------------------------

EXTENDED = "extended"

# Each disk: its partitions in sfdisk's order (primaries, then the logical
# drives of the extended one), each (MBR type, size in MiB, FAT bits and
# label, or None: left unformatted), and the label the drive shows without
# ":N".
MBR_DISKS = [
    ("a FAT primary first", [
        (0x06, 16, (16, "PRIMARY")), (0x83, 4, None), (0x05, EXTENDED, None),
        (0x01, 8, (12, "LOGICAL5")), (0x83, 4, None), (0x0C, 40, (32, "LOGICAL7")), (0x0E, 16, (16, "LOGICAL8"))],
     "PRIMARY"),
    ("an unformatted FAT primary is passed over", [
        (0x06, 8, None), (0x0C, 40, (32, "SECOND")), (0x0F, EXTENDED, None), (0x01, 8, (12, "LOGICAL5"))],
     "SECOND"),
    ("only a logical drive of type EFh holds FAT", [
        (0x06, 8, None), (0x83, 16, (16, "LINUXFAT")), (0x85, EXTENDED, None), (0x83, 4, None),
        (0xEF, 16, (16, "ESPLOGIC"))],
     "ESPLOGIC"),
]


def mbr_disk(path, partitions):
    """Lays the partitions out with sfdisk and formats the FAT ones; returns
    {number: (what it is, volume or None)}."""
    lines = ["label: dos"]
    for kind, size, _ in partitions:
        lines.append("type=%x" % kind if size == EXTENDED else "size=%dMiB, type=%x" % (size, kind))
    run_tool("truncate", "-s", "%dM" % (sum(p[1] for p in partitions if p[1] != EXTENDED) + 8), path)
    numbers = sfdisk(path, "\n".join(lines) + "\n")
    expect_equal("sfdisk made every partition", len(numbers), len(partitions))
    made = {}
    for number, (kind, size, fat) in zip(sorted(numbers), partitions):
        start, sectors = numbers[number]
        if size == EXTENDED:
            made[number] = (EXTENDED, None)
        elif fat:
            volume = make_fat(path, start, sectors, *fat)
            volume.add_file("N%d.TXT" % number, b"partition %d" % number, (2001, 1, number, 0, 0, 0))
            made[number] = (fat[1], volume)
        else:
            made[number] = (None, None)
    return made


def expect_drive(what, host, path, number, want, volume=None):
    """The drive image:N shows the volume labelled `want` as mtools shows it,
    or is refused with a message holding `want` (a label is in capitals)."""
    r = lupor(host, ["C:"], "C=%s%s" % (path, ":%d" % number if number else ""))
    if want.isupper():
        lines = listed(r.output)
        expect_equal(what + ": label", [l[0] for l in lines if "V" in l[1]], ["C:\\" + want[:8] + (
            "." + want[8:] if len(want) > 8 else "")])
        if volume:
            expect_as_mtools_shows(what, volume, "C", lines)
    else:
        expect_equal(what + ": exit code", r.exit_code, 255)
        expect_equal(what + ": message %r" % r.error, want in r.error, True)


def case_logical_drives(work, host):
    """Primaries 1 to 4, logical drives from 5 on as sfdisk numbers them;
    each FAT one as mtools shows it, the extended one refused with a message
    of its own, numbers behind the last refused; without ":N" the first
    partition whose type says FAT and that holds a volume, primaries
    first."""
    for index, (what, partitions, default) in enumerate(MBR_DISKS):
        path = os.path.join(work, "mbr%d.img" % index)
        made = mbr_disk(path, partitions)
        with_tree = [v for label, v in made.values() if v is not None][-1]
        sample_tree(with_tree)
        for number in range(1, max(made) + 2):
            label, volume = made.get(number, ("keine solche Partition", None))
            want = label or "diese Partition enth\u00e4lt kein FAT-Volume"
            if label == EXTENDED:
                want = "erweiterte: sie enth\u00e4lt logische Laufwerke"
            elif number <= 4 and number not in made:
                want = "keine solche Partition"
            expect_drive("%s, :%d" % (what, number), host, path, number, want, volume)
        default_volume = [v for label, v in made.values() if label == default][0]
        expect_drive(what + ", no number", host, path, 0, default, default_volume)


# ---- GPT disks ------------------------------------------------------------------

# Entries by number (2 and 5 unused): type, MiB, FAT bits and label.
GPT_ENTRIES = {
    1: (LINUX_FS, 16, (16, "LINUXFS")),
    3: (BASIC_DATA, 8, None),
    4: (EFI_SYSTEM, 16, (16, "ESP")),
    6: (BASIC_DATA, 40, (32, "DATA")),
}


def gpt_disk(path):
    run_tool("truncate", "-s", "%dM" % (sum(e[1] for e in GPT_ENTRIES.values()) + 4), path)
    script = "label: gpt\n" + "".join("%s%d : size=%dMiB, type=%s\n" % (path, n, size, kind)
                                      for n, (kind, size, _) in sorted(GPT_ENTRIES.items()))
    numbers = sfdisk(path, script)
    expect_equal("sfdisk numbers", sorted(numbers), sorted(GPT_ENTRIES))
    volumes = {}
    for number, (_, _, fat) in GPT_ENTRIES.items():
        if fat:
            volumes[number] = make_fat(path, numbers[number][0], numbers[number][1], *fat)
            volumes[number].add_file("G%d.TXT" % number, b"entry %d" % number, (2002, 2, number, 0, 0, 0))
    return volumes


def gpt_header_places(path):
    """The byte offsets of the primary header, its entry array, the backup
    header and its array."""
    with open(path, "rb") as f:
        primary = f.read(1024)[512:]
        backup_at = struct.unpack_from("<Q", primary, 32)[0] * 512
        f.seek(backup_at)
        backup = f.read(512)
    return 512, struct.unpack_from("<Q", primary, 72)[0] * 512, backup_at, struct.unpack_from("<Q", backup, 72)[0] * 512


def overwrite(path, offset, raw):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(raw)


# Damages of the tables: which of the four places (primary header, its
# array, backup header, its array) are overwritten, and whether the disk
# still shows its partitions (through the header left whole).
GPT_DAMAGES = [
    ("as made", [], True),
    ("primary header overwritten", [0], True),
    ("primary entry array overwritten", [1], True),
    ("primary header and its array overwritten", [0, 1], True),
    ("backup header overwritten", [2], True),
    ("primary header and the backup's array overwritten", [0, 3], False),
    ("both headers overwritten", [0, 2], False),
]


def case_gpt_disks(work, host):
    """Entries by their number, gaps kept; the protective MBR is no disk of
    its own; basic-data and EFI-system entries chosen without ":N", the
    Linux one only when asked for; a damaged primary header or array gives
    way to the backup, and damage to both is an error of the table."""
    pristine = os.path.join(work, "gpt.img")
    volumes = gpt_disk(pristine)
    sample_tree(volumes[6])
    wants = {1: "LINUXFS", 2: "keine solche Partition", 3: "diese Partition enth\u00e4lt kein FAT-Volume", 4: "ESP",
             5: "keine solche Partition", 6: "DATA", 7: "keine solche Partition", 0: "ESP"}
    for what, damaged, whole in GPT_DAMAGES:
        path = os.path.join(work, "damaged.img")
        shutil.copy(pristine, path)
        places = gpt_header_places(path)
        for place in damaged:
            # A few bytes inside the checksummed part (the disk's GUID, or
            # the first entry's unique GUID).
            overwrite(path, places[place] + (56 if place in (0, 2) else 16), b"\xde\xad\xbe\xef")
        for number, want in sorted(wants.items()):
            if not whole:
                want = "GPT-Partitionstabelle ist besch\u00e4digt"
            volume = Volume(path, volumes[number].offset) if number in volumes else None
            if number == 0:
                volume = Volume(path, volumes[4].offset)
            expect_drive("%s, :%d" % (what, number), host, path, number, want, volume)


# ---- Chains of logical drives crafted by hand ----------------------------------

EXTENDED_START = 2048
EXTENDED_END = 40 * MIB
DISK_SECTORS = 56 * MIB


def entry(kind, first, sectors):
    return struct.pack("<B3sB3sII", 0, b"\0\0\0", kind, b"\0\0\0", first, sectors)


def record(entries):
    sector = bytearray(512)
    for i, raw in enumerate(entries):
        sector[446 + 16 * i:446 + 16 * (i + 1)] = raw
    sector[510:512] = b"\x55\xaa"
    return bytes(sector)


# Each chain: its records as (sector, whether it has a data entry, the
# sector its link names or None), and the labels of the logical drives 5,
# 6, ... shown before the chain ends. The extended partition covers 1 MiB
# up to 40 MiB of a disk of 56 MiB; a logical drive is 4 MiB, 1 MiB behind
# its record, and every one that fits on the disk holds a volume labelled
# in the order of the records (so a record reached twice, or one that is
# not to be reached, would show one).
CHAINS = [
    ("a chain of three", [(2048, True, 12288), (12288, True, 22528), (22528, True, None)], ["L1", "L2", "L3"]),
    ("the last record links back to the first", [(2048, True, 12288), (12288, True, 2048)], ["L1", "L2"]),
    ("a record links to itself", [(2048, True, 12288), (12288, True, 12288)], ["L1", "L2"]),
    ("a link leaves the disk", [(2048, True, 12288), (12288, True, 0x7FFFFF00)], ["L1", "L2"]),
    ("a link leaves the extended partition", [(2048, True, 44 * MIB), (44 * MIB, True, None)], ["L1"]),
    ("a record inside the logical drive before it", [(2048, True, 6000), (6000, True, None)], ["L1"]),
    ("a record without data links on", [(2048, False, 12288), (12288, True, None)], ["L1"]),
    ("a record without data links to itself", [(2048, True, 12288), (12288, False, 12288)], ["L1"]),
]


def crafted_disk(path, records):
    run_tool("truncate", "-s", str(DISK_SECTORS * 512), path)
    overwrite(path, 0, record([entry(0x05, EXTENDED_START, EXTENDED_END - EXTENDED_START)]))
    for sector, data, link in records:
        entries = [entry(0x01, MIB, 4 * MIB)] if data else []
        if link is not None:
            entries.append(entry(0x05, link - EXTENDED_START, 8 * MIB))
        overwrite(path, sector * 512, record(entries))
    starts = [sector + MIB for sector, data, _ in records if data and sector + 5 * MIB <= DISK_SECTORS]
    for index, start in enumerate(starts):
        make_fat(path, start, 4 * MIB, 12, "L%d" % (index + 1))


def case_crafted_chains(work, host):
    """A chain of logical drives that loops, leaves its disk or its
    extended partition, or overlaps a drive it gave ends there: each
    logical drive is shown once, the numbers behind the end are no
    partition, and nothing hangs."""
    for index, (what, records, labels) in enumerate(CHAINS):
        path = os.path.join(work, "chain%d.img" % index)
        crafted_disk(path, records)
        for number in range(5, 5 + len(labels) + 2):
            want = labels[number - 5] if number - 5 < len(labels) else "keine solche Partition"
            expect_drive("%s, :%d" % (what, number), host, path, number, want)
        expect_drive(what + ", no number", host, path, 0, labels[0])


CASES = {name[5:]: function for name, function in sorted(globals().items()) if name.startswith("case_")}


def main():
    return cases_main(__doc__, CASES, "partitions")


if __name__ == "__main__":
    sys.exit(main())
