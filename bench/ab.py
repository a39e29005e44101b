#!/usr/bin/env python3
"""Two builds of Lupor against each other on one job, interleaved.

   bench/ab.py OLD NEW --root /usr/share --job exact --cache cold --runs 5

Runs OLD and NEW in turn (OLD NEW, then NEW OLD, ...), each into /dev/null,
and prints the median, least and greatest wall and user time of each, and
NEW / OLD. A cold run drops the page cache, dentries and inodes before each
command (as root). Before timing, it checks that both builds print the same
bytes, and that NEW prints the same bytes with 1, 2 and 8 threads and the
default. Figures only: nothing is asserted but the same bytes. The jobs
are the German edition's words: OLD and NEW are builds of lupor."""
import argparse
import os
import statistics
import subprocess
import sys
import time

JOBS = {
    "walk": ["QQQQQQQQ.QQQ", "/N"],
    "mask": ["*.H", "/N"],
    "list": ["*.*"],
    "exact": ['"xyzzy"', "/GK", "/N", "-D"],
    "folded": ['"XyZzY"', "/N", "-D"],
    # Containers entered (the German word; the English edition says /INSIDE).
    "inside-walk": ["QQQQQQQQ.QQQ", "/N", "/INNEN"],
    "inside-exact": ['"xyzzy"', "/GK", "/N", "-D", "/INNEN"],
}


def environment(root, threads=None):
    env = {k: v for k, v in os.environ.items() if k != "LUPOR_THREADS"}
    env["LUPOR_DRIVES"] = "C=" + root
    if threads is not None:
        env["LUPOR_THREADS"] = str(threads)
    return env


def drop_caches():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def timed(argv, env, cold):
    if cold:
        drop_caches()
    start = time.monotonic()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    return wall, usage.ru_utime, usage.ru_stime


def output(argv, env):
    return subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--root", default="/usr/share")
    parser.add_argument("--job", default="walk", choices=sorted(JOBS))
    parser.add_argument("--cache", default="warm", choices=["warm", "cold"])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", default=None, help="LUPOR_THREADS for the timed runs (default: unset)")
    parser.add_argument("--no-check", action="store_true", help="skip the same-bytes check")
    args = parser.parse_args()
    words = JOBS[args.job]
    builds = {"old": [args.old, "C:\\"] + words, "new": [args.new, "C:\\"] + words}
    if not args.no_check:
        reference = output(builds["old"], environment(args.root, 1))
        for threads in [1, 2, 8, None]:
            for name in ["new"]:
                got = output(builds[name], environment(args.root, threads))
                if got != reference:
                    print("DIFFERENT BYTES: %s with %s threads" % (name, threads or "default"))
                    sys.exit(1)
        print("same bytes: old -t1, new with 1, 2, 8 and default threads (%d bytes)" % len(reference))
    cold = args.cache == "cold"
    env = environment(args.root, args.threads)
    if not cold:
        for name in builds:
            timed(builds[name], env, False)
    samples = {"old": [], "new": []}
    for run in range(args.runs):
        order = ["old", "new"] if run % 2 == 0 else ["new", "old"]
        for name in order:
            samples[name].append(timed(builds[name], env, cold))
    print("job %s, root %s, %s, %d runs each, threads %s" %
          (args.job, args.root, args.cache, args.runs, args.threads or "default"))
    medians = {}
    for name in ["old", "new"]:
        walls = [s[0] for s in samples[name]]
        users = [s[1] for s in samples[name]]
        systems = [s[2] for s in samples[name]]
        medians[name] = (statistics.median(walls), statistics.median(users), statistics.median(systems))
        print("  %s: wall %.3f s (%.3f-%.3f)  user %.3f s  sys %.3f s" %
              (name, medians[name][0], min(walls), max(walls), medians[name][1], medians[name][2]))
    print("  new/old: wall %.2f  user %.2f  sys %.2f" % tuple(
        (medians["new"][i] / medians["old"][i]) if medians["old"][i] else 0 for i in range(3)))


if __name__ == "__main__":
    main()
