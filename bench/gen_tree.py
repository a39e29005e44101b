#!/usr/bin/env python3
"""Writes a deterministic tree of about N entries for the benchmarks.

Nested directories, a mix of 8.3 and long names, sizes from 0 to a few MiB
(small files dominate), and some text files that hold known needles:
"NEEDLE-EXACT" (as written) and "Needle-Folded" (mixed case). The same N
and seed give the same tree byte for byte, stamps included.
"""
import os
import random
import sys

LONG_WORDS = ["report", "Draft Copy", "notes", "Photo", "backup", "config", "data set", "Résumé", "index"]
EXTS = ["TXT", "H", "C", "DAT", "BIN", "LOG", "md", "html", "cpp", "json"]
STAMP = 1_000_000_000  # 2001-09-09, a fixed stamp for every entry


def file_size(rng, large):
    r = rng.random()
    if r < 0.70:
        return rng.randrange(0, 1024)
    if r < 0.99:
        return rng.randrange(1024, 16 * 1024)
    return rng.randrange(16 * 1024, large)


def name(rng, i, is_dir):
    if rng.random() < 0.6:  # an 8.3 name
        base = "%s%d" % (rng.choice("ABCDEFGHKLMNPRST"), i)
        base = base[:8]
        return base if is_dir else "%s.%s" % (base, rng.choice(EXTS)[:3])
    words = "%s %d" % (rng.choice(LONG_WORDS), i)
    return words if is_dir else "%s.%s" % (words, rng.choice(EXTS))


def main():
    root, count = sys.argv[1], int(sys.argv[2])
    large = int(sys.argv[3]) if len(sys.argv) > 3 else 3 * 1024 * 1024
    rng = random.Random(count)
    filler = bytes(rng.randrange(32, 127) for _ in range(1 << 16))
    os.makedirs(root, exist_ok=True)
    made = 0
    dirs = [root]
    while made < count:
        parent = dirs[rng.randrange(len(dirs))] if len(dirs) > 1 and rng.random() < 0.9 else root
        depth = parent.count(os.sep) - root.count(os.sep)
        if rng.random() < 0.08 and depth < 12:
            path = os.path.join(parent, name(rng, made, True))
            if not os.path.exists(path):
                os.mkdir(path)
                dirs.append(path)
                made += 1
            continue
        path = os.path.join(parent, name(rng, made, False))
        if os.path.exists(path):
            continue
        size = file_size(rng, large)
        with open(path, "wb") as f:
            left = size
            while left > 0:
                chunk = filler[: min(left, len(filler))]
                f.write(chunk)
                left -= len(chunk)
            if size and rng.random() < 0.02:
                f.seek(rng.randrange(0, size))
                f.write(b"NEEDLE-EXACT" if rng.random() < 0.5 else b"Needle-Folded")
        os.utime(path, (STAMP, STAMP))
        made += 1
    for d in dirs:
        os.utime(d, (STAMP, STAMP))


if __name__ == "__main__":
    main()
