#!/usr/bin/env python3
"""Times the host build of Lupor against find, fd, grep and ripgrep on the
same work, and prints medians, spreads and ratios.

Every command writes to /dev/null; the commands of one job alternate, after
a warm-up run of each. Trees are generated once under bench/out/ and
reused; nothing outside them is ever changed (/usr is only read).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
OUT = os.path.join(HERE, "out")


def tree(size):
    path = os.path.join(OUT, "tree-%d" % size)
    marker = path + ".done"
    if not os.path.exists(marker):
        shutil.rmtree(path, ignore_errors=True)
        large = 3 * 1024 * 1024 if size <= 100_000 else 256 * 1024
        print("generating %s ..." % path, flush=True)
        subprocess.run([sys.executable, os.path.join(HERE, "gen_tree.py"), path, str(size), str(large)], check=True)
        open(marker, "w").close()
    return path


def jobs(lupor, root, writable):
    env = {"LUPOR_DRIVES": "C=" + root}
    fd = shutil.which("fdfind") or shutil.which("fd")
    rg = shutil.which("rg")
    j = {
        "list": {
            "lupor": ([lupor, "*.*"], env),
            "find -printf": (["find", root, "-printf", "%p %s %TY-%Tm-%Td %TH:%TM\n"], None),
        },
        "mask": {
            "lupor": ([lupor, "*.H"], env),
            "find -name": (["find", root, "-name", "*.h"], None),
        },
        "content exact": {
            "lupor": ([lupor, '"NEEDLE-EXACT"', "/GK", "/N"], env),
            "grep -rlF": (["grep", "-rlF", "NEEDLE-EXACT", root], None),
        },
        "content folded": {
            "lupor": ([lupor, '"needle-folded"', "/N"], env),
            "grep -rliF": (["grep", "-rliF", "needle-folded", root], None),
        },
        "duplicates": {
            "lupor": ([lupor, "/DOPPELT"], env),
            "lupor plain": ([lupor, "*.*"], env),
            "find|sort|uniq": (["sh", "-c", "find '%s' -printf '%%f\\n' | sort | uniq -d" % root], None),
        },
    }
    if fd:
        j["mask"]["fd -j1"] = ([fd, "-j1", "-uu", "-g", "*.h", root], None)
    if rg:
        j["content exact"]["rg -j1 -lF"] = ([rg, "-j1", "-uu", "-lF", "NEEDLE-EXACT", root], None)
        j["content folded"]["rg -j1 -liF"] = ([rg, "-j1", "-uu", "-liF", "needle-folded", root], None)
    return j


def run_once(command):
    argv, env = command
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    start = time.perf_counter()
    with open(os.devnull, "wb") as sink, open(os.devnull, "rb") as empty:
        code = subprocess.call(argv, stdout=sink, stderr=sink, stdin=empty, env=full_env)
    return time.perf_counter() - start, code


def peak_memory(command):
    """Peak resident memory in KiB, measured by GNU time: a small process
    of its own starts the command, so none of this interpreter counts."""
    argv, env = command
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    with open(os.devnull, "wb") as sink, open(os.devnull, "rb") as empty:
        out = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", "/dev/stdout"] + argv, stdout=subprocess.PIPE,
                             stderr=sink, stdin=empty, env=full_env).stdout
    try:
        return int(out.decode().strip().splitlines()[-1])
    except (ValueError, IndexError):
        return -1


def measure(job, commands, runs):
    for command in commands.values():
        run_once(command)  # warm-up: caches, page tables
    times = {name: [] for name in commands}
    names = list(commands)
    for r in range(runs):
        order = names if r % 2 == 0 else list(reversed(names))
        for name in order:
            seconds, _ = run_once(commands[name])
            times[name].append(seconds)
    memory = {name: peak_memory(commands[name]) for name in names}
    return times, memory


def report(label, job, times, memory, lines, results):
    base = statistics.median(times["lupor"])
    for name, values in times.items():
        median = statistics.median(values)
        spread = max(values) - min(values)
        ratio = "" if name == "lupor" else "lupor/peer %.2f" % (base / median if median else 0)
        line = "%-14s %-15s %-15s median %8.4f s  spread %7.4f s  peak %7d KiB  %s" % (
            label, job, name, median, spread, memory[name], ratio)
        print(line, flush=True)
        lines.append(line)
        results.setdefault(job, {}).setdefault(name, {})[label] = median


def scale(sizes, results, lines):
    """Per job and command: microseconds per entry at each tree size, and
    how much that grows from the smallest tree to the largest (1.00 is
    flat: twice the entries, twice the time)."""
    if len(sizes) < 2:
        return
    labels = ["tree-%d" % n for n in sizes]
    head = "scale: microseconds per entry at %s entries; growth largest/smallest" % ", ".join(
        "{:,}".format(n) for n in sizes)
    print(head, flush=True)
    lines.append(head)
    for job, commands in results.items():
        for name, by_label in commands.items():
            if not all(l in by_label for l in labels):
                continue
            per = [by_label[l] / n * 1e6 for l, n in zip(labels, sizes)]
            growth = per[-1] / per[0] if per[0] else 0
            line = "%-14s %-15s %-15s %s  growth %5.2f" % (
                "scale", job, name, "  ".join("%8.3f" % x for x in per), growth)
            print(line, flush=True)
            lines.append(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--sizes", default="10000,100000,1000000")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--no-usr", action="store_true", help="skip the jobs on /usr")
    parser.add_argument("--lupor", default=os.path.join(TOP, "build-release", "lupor"))
    args = parser.parse_args()
    os.makedirs(OUT, exist_ok=True)
    lines = []
    results = {}
    sizes = [int(s) for s in args.sizes.split(",") if s]
    places = [("tree-%d" % n, tree(n), True) for n in sizes]
    if not args.no_usr:
        places.append(("/usr", "/usr", False))
    for label, root, writable in places:
        for job, commands in jobs(args.lupor, root, writable).items():
            times, memory = measure(job, commands, args.runs)
            report(label, job, times, memory, lines, results)
    scale(sorted(sizes), results, lines)
    stamp = time.strftime("%Y%m%d-%H%M%S")
    with open(os.path.join(OUT, "results-%s.txt" % stamp), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
