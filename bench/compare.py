#!/usr/bin/env python3
"""Times the host build of Lupor against bfs, fd, find, grep and ripgrep on
the same jobs, each peer with its own defaults, and prints one markdown
report: medians, spreads, user time, peak memory, ratios Lupor / peer and
Lupor / best peer, warm and cold, Lupor with one thread and the default.

Every timed command writes to /dev/null. The commands of one job
alternate (forwards, then backwards) after warm-up runs; a cold run drops
the page cache, dentries and inodes first (echo 3 > /proc/sys/vm/drop_caches).
Wall time comes from the clock, user and system time from the rusage of
wait4, the peak resident memory (max RSS) from GNU time, which starts each
command. Nothing is asserted: the figures are printed
and written to bench/out/results-<date>.md. Trees are generated once under
bench/out/; /usr is only read.
"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
OUT = os.path.join(HERE, "out")

ROOTS = {"usr": "/usr", "share": "/usr/share", "100k": "tree-100000", "1m": "tree-1000000"}
JOBS = ["walk", "mask", "list", "exact", "folded"]
JOB_TITLES = {
    "walk": "walk that matches nothing",
    "mask": "names by mask `*.H /N`",
    "list": "every entry, all columns",
    "exact": "exact content search",
    "folded": "folded content search",
}
# Texts to look for: rare on a Debian /usr, planted by gen_tree.py in the trees.
WORDS = {"system": ("xyzzy", "XyZzY"), "tree": ("NEEDLE-EXACT", "nEEDLE-fOLDED")}
NOTHING = "qqqqqqqq.qqq"  # a name that no root holds
PRINTF = "%p %s %TY-%Tm-%Td %TT\n"


def tree(name):
    """The generated tree of that many entries, made on the first use."""
    size = int(name.split("-")[1])
    path = os.path.join(OUT, name)
    if not os.path.exists(path + ".done"):
        shutil.rmtree(path, ignore_errors=True)
        large = 3 * 1024 * 1024 if size <= 100_000 else 256 * 1024
        print("generating %s (once) ..." % path, file=sys.stderr, flush=True)
        subprocess.run([sys.executable, os.path.join(HERE, "gen_tree.py"), path, str(size), str(large)], check=True)
        open(path + ".done", "w").close()
    return path


def commands(job, root, lupor, generated):
    """The commands of one job on one root: name -> (argv, extra environment).
    Lupor sees the root as drive C and searches it from its root."""
    fd = shutil.which("fdfind") or shutil.which("fd")
    rg = shutil.which("rg")
    # Peers doing Lupor's own work, when present: a parallel bfs 4 (as
    # bfs4) following links as Lupor does, rg searching everything it
    # finds, and the limit program (LUPOR_LIMIT: a walk-limit binary) with
    # LUPOR_LIMIT_THREADS threads (8).
    bfs4 = shutil.which("bfs4")
    limit = os.environ.get("LUPOR_LIMIT")
    limit_threads = os.environ.get("LUPOR_LIMIT_THREADS", "8")
    exact, folded = WORDS["tree" if generated else "system"]
    drive = {"LUPOR_DRIVES": "C=" + root}
    words = {
        "walk": [NOTHING.upper(), "/N"],
        "mask": ["*.H", "/N"],
        "list": ["*.*"],
        "exact": ['"%s"' % exact, "/GK", "/N", "-D"],  # -D: files only, as the peers list
        "folded": ['"%s"' % folded, "/N", "-D"],
    }[job]
    c = {
        "lupor": ([lupor, "C:\\"] + words, drive),
        "lupor -t1": ([lupor, "C:\\"] + words, dict(drive, LUPOR_THREADS="1")),
    }
    if job == "walk":
        c["find"] = (["find", root, "-name", NOTHING], {})
        c["bfs"] = (["bfs", root, "-name", NOTHING], {})
        if fd:
            c["fd"] = ([fd, "-g", NOTHING, root], {})
            c["fd -j1"] = ([fd, "-j1", "-g", NOTHING, root], {})
        if bfs4:
            c["bfs4 -L"] = ([bfs4, "-L", root, "-name", NOTHING], {})
    elif job == "mask":
        c["find -iname"] = (["find", root, "-iname", "*.h"], {})
        c["bfs -iname"] = (["bfs", root, "-iname", "*.h"], {})
        if fd:
            c["fd -g -i"] = ([fd, "-g", "-i", "*.h", root], {})
            c["fd -j1 -g -i"] = ([fd, "-j1", "-g", "-i", "*.h", root], {})
        if bfs4:
            c["bfs4 -L -iname"] = ([bfs4, "-L", root, "-iname", "*.h"], {})
    elif job == "list":
        c["find -printf"] = (["find", root, "-printf", PRINTF], {})
        c["bfs -printf"] = (["bfs", root, "-printf", PRINTF], {})
        if bfs4:
            c["bfs4 -L -printf"] = ([bfs4, "-L", root, "-printf", PRINTF], {})
    elif job == "exact":
        c["grep -RlF"] = (["grep", "-RlF", exact, root], {})
        if rg:
            c["rg -lF"] = ([rg, "-lF", exact, root], {})
            c["rg -j1 -lF"] = ([rg, "-j1", "-lF", exact, root], {})
            c["rg -uuu -a -L -lF"] = ([rg, "-uuu", "-a", "-L", "-lF", exact, root], {})
    elif job == "folded":
        c["grep -RliF"] = (["grep", "-RliF", folded, root], {})
        if rg:
            c["rg -liF"] = ([rg, "-liF", folded, root], {})
            c["rg -j1 -liF"] = ([rg, "-j1", "-liF", folded, root], {})
            c["rg -uuu -a -L -liF"] = ([rg, "-uuu", "-a", "-L", "-liF", folded, root], {})
    if limit:
        mode = {"walk": "names", "mask": "names", "list": "stat", "exact": "content", "folded": "content"}[job]
        pattern = {"exact": ["-p", exact], "folded": ["-p", folded, "-i"]}.get(job, [])
        c["limit -t%s" % limit_threads] = ([limit, "-t", limit_threads, "-m", mode, "-L"] + pattern + [root], {})
    return c


def run(command, output=os.devnull, cold=False):
    """Runs once; returns wall seconds, user seconds, system seconds and the
    peak resident KiB. GNU time starts the command, so its peak memory is
    its own (a process forked from this interpreter would inherit the
    interpreter's high-water mark); user and system time are from wait4 on
    GNU time, which covers the command it waited for."""
    argv, extra = command
    env = dict(os.environ, **extra)
    rss = os.path.join(OUT, "scratch", "rss")
    if cold:
        os.sync()
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
    with open(output, "wb") as sink, open(os.devnull, "rb") as empty:
        start = time.perf_counter()
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss] + argv, stdout=sink,
                             stderr=subprocess.DEVNULL, stdin=empty, env=env)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
        p.returncode = os.waitstatus_to_exitcode(status)
    with open(rss) as f:
        peak = int(f.read().split()[-1])
    return wall, usage.ru_utime, usage.ru_stime, peak


def can_drop_caches():
    try:
        os.sync()
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
        return True
    except OSError:
        return False


def found(path, lupor):
    """Entries a command printed: Lupor's listing lines begin with two blanks
    (banner and report do not); every line of a peer is one entry."""
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    if lupor:
        return sum(1 for l in lines if l.startswith(b"  "))
    return sum(1 for l in lines if l)


def measure(cmds, runs, warmups, cold, scratch, counts):
    """Alternating runs of every command; returns name -> list of samples.
    Where counts lacks a command, its first warm-up (cold: one extra run)
    writes the output to a file to count what it found."""
    names = list(cmds)
    for name in names:
        if name not in counts:
            out = os.path.join(scratch, "out.txt")
            run(cmds[name], out, cold)
            counts[name] = found(out, name.startswith("lupor"))
            done = 1
        else:
            done = 0
        if not cold:
            for _ in range(warmups - done):
                run(cmds[name])
    samples = {name: [] for name in names}
    for r in range(runs):
        for name in names if r % 2 == 0 else reversed(names):
            samples[name].append(run(cmds[name], cold=cold))
    return samples


def same_output(cmds, scratch):
    """Lupor's bytes with one thread and with the default thread count."""
    one, default = os.path.join(scratch, "t1.txt"), os.path.join(scratch, "tn.txt")
    run(cmds["lupor -t1"], one)
    run(cmds["lupor"], default)
    return "OK" if filecmp.cmp(one, default, shallow=False) else "DIFFERENT"


def median(samples, i):
    return statistics.median(s[i] for s in samples)


def table(title, samples, counts):
    """A markdown table of one job on one root in one cache state; returns it
    with the summary: Lupor / best peer for both thread settings."""
    base = median(samples["lupor"], 0)
    peers = {n: median(s, 0) for n, s in samples.items() if not n.startswith("lupor")}
    # The limit program is no peer: it prints nothing and keeps no order.
    programs = {n: m for n, m in peers.items() if not n.startswith("limit")}
    best = min(programs, key=programs.get) if programs else None
    lines = ["", "**%s**" % title, "",
             "| command | median s | min-max s | user s | sys s | max RSS MiB | found | Lupor / this |",
             "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for name, s in samples.items():
        m = median(s, 0)
        walls = [x[0] for x in s]
        ratio = "" if name == "lupor" else "%.2f" % (base / m if m else 0)
        lines.append("| %s | %.3f | %.3f-%.3f | %.3f | %.3f | %.1f | %d | %s |" % (
            name, m, min(walls), max(walls), median(s, 1), median(s, 2), max(x[3] for x in s) / 1024,
            counts[name], ratio))
    summary = {}
    if best:
        for name in ("lupor", "lupor -t1"):
            summary[name] = median(samples[name], 0) / peers[best]
        lines.append("")
        lines.append("Lupor / best peer (%s, %.3f s): default %.2f, one thread %.2f" % (
            best, peers[best], summary["lupor"], summary["lupor -t1"]))
    return lines, summary, {n: base / m for n, m in peers.items() if m}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--roots", default="usr,share,100k,1m", help="of: usr, share, 100k, 1m (default: all)")
    parser.add_argument("--jobs", default=",".join(JOBS), help="of: %s (default: all)" % ", ".join(JOBS))
    parser.add_argument("--caches", default="warm,cold", help="of: warm, cold (default: both)")
    parser.add_argument("--runs", type=int, default=5, help="timed warm runs of each command (5)")
    parser.add_argument("--cold-runs", type=int, default=3, help="timed cold runs of each command (3)")
    parser.add_argument("--cold-runs-1m", type=int, default=1, help="timed cold runs on the 1,000,000-entry tree (1)")
    parser.add_argument("--warmups", type=int, default=2, help="warm-up runs of each command (2)")
    parser.add_argument("--content-usr", action="store_true", help="also search the contents of all of /usr")
    parser.add_argument("--lupor", default=os.path.join(TOP, "build-release", "lupor"))
    args = parser.parse_args()
    roots = [r for r in args.roots.split(",") if r]
    jobs = [j for j in args.jobs.split(",") if j]
    caches = [c for c in args.caches.split(",") if c]
    for bad in [r for r in roots if r not in ROOTS] + [j for j in jobs if j not in JOBS] + \
            [c for c in caches if c not in ("warm", "cold")]:
        parser.error("unknown choice: %s" % bad)
    scratch = os.path.join(OUT, "scratch")
    os.makedirs(scratch, exist_ok=True)

    notes = []
    if "cold" in caches and not can_drop_caches():
        caches.remove("cold")
        notes.append("Cold runs skipped: the page cache cannot be dropped here (needs root and a writable /proc/sys/vm/drop_caches).")
    head = ["# Lupor against its peers, %s" % time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), "",
            "Machine: %d cores, %s; %s. Load average at the start: %s." % (
                os.cpu_count(), open("/proc/meminfo").readline().split(":")[1].strip() + " memory",
                subprocess.run(["uname", "-sr"], capture_output=True, text=True).stdout.strip(),
                " ".join(open("/proc/loadavg").read().split()[:3])),
            "Command: `bench/run.sh %s`" % " ".join(sys.argv[1:]),
            "Warm: %d warm-up and %d timed runs of each command; cold: %d runs (%d on the 1,000,000-entry tree), "
            "caches dropped before each. "
            "Medians; `lupor` has the default thread count, `lupor -t1` LUPOR_THREADS=1. "
            "found: the entries printed; Lupor follows symbolic links to directories, as grep -R does "
            "(find, bfs, fd and rg do not)." % (
                args.warmups, args.runs, args.cold_runs, args.cold_runs_1m)] + notes
    print("\n".join(head), flush=True)
    body = []
    summary_rows = []
    per_entry = []

    def emit(lines):
        print("\n".join(lines), flush=True)
        body.extend(lines)

    for key in roots:
        root = ROOTS[key] if key in ("usr", "share") else tree(ROOTS[key])
        generated = key not in ("usr", "share")
        short = root if not generated else key + " tree"
        label = root if not generated else "%s (bench/out/%s)" % (short, ROOTS[key])
        entries = int(subprocess.run("find '%s' | wc -l" % root, shell=True, capture_output=True, text=True).stdout)
        emit(["", "## %s: %s entries as find counts them" % (label, "{:,}".format(entries))])
        here = [j for j in jobs if not (j in ("exact", "folded") and key == "usr" and not args.content_usr)]
        rows = {}
        for cache in caches:  # every warm job first: a cold run leaves the caches empty
            cold = cache == "cold"
            runs = (args.cold_runs_1m if key == "1m" else args.cold_runs) if cold else args.runs
            for job in here:
                print("... %s, %s, %s cache" % (label, job, cache), file=sys.stderr, flush=True)
                cmds = commands(job, root, args.lupor, generated)
                if job not in rows:
                    identical = same_output(cmds, scratch)
                    rows[job] = {"job": JOB_TITLES[job], "root": short,
                                 "same": identical, "counts": {}}
                    emit(["", "### %s: threads 1 and default print the same bytes: %s" % (JOB_TITLES[job], identical)])
                row = rows[job]
                samples = measure(cmds, runs, args.warmups, cold, scratch, row["counts"])
                lines, summary, ratios = table("%s, %s, %s cache" % (short, JOB_TITLES[job], cache), samples, row["counts"])
                emit(lines)
                row[cache] = (summary, ratios, median(samples["lupor"], 0))
                if job == "walk" and not cold:
                    per_entry.append((short, entries, median(samples["lupor -t1"], 1), median(samples["bfs"], 1)))
        summary_rows += [rows[j] for j in here if j in rows]

    summary = ["", "## Summary: ratios Lupor (default threads) / peer; under 1 Lupor is faster", "",
               "| job | root | warm | warm Lupor / best (1 thread) | cold | cold Lupor / best (1 thread) | same bytes |",
               "|---|---|---|---|---|---|---|"]
    for row in summary_rows:
        cells = []
        for cache in ("warm", "cold"):
            if cache not in row:
                cells += ["", ""]
                continue
            s, ratios, secs = row[cache]
            cells.append(", ".join("%s %.2f" % (n, r) for n, r in ratios.items()) + " (Lupor %.3f s)" % secs)
            cells.append("%.2f (%.2f)" % (s.get("lupor", 0), s.get("lupor -t1", 0)))
        summary.append("| %s | %s | %s | %s |" % (row["job"], row["root"], " | ".join(cells), row["same"]))
    if per_entry:
        summary += ["", "User time of a warm walk that matches nothing, one thread (Lupor LUPOR_THREADS=1; bfs is single-threaded):", "",
                    "| root | entries | Lupor user ms | bfs user ms | Lupor µs/entry | bfs µs/entry | Lupor / bfs |",
                    "|---|---:|---:|---:|---:|---:|---:|"]
        for root, entries, lu, bu in per_entry:
            summary.append("| %s | %d | %.0f | %.0f | %.3f | %.3f | %.2f |" % (
                root, entries, lu * 1e3, bu * 1e3, lu / entries * 1e6, bu / entries * 1e6, lu / bu if bu else 0))
    emit(summary)
    result = os.path.join(OUT, "results-%s.md" % time.strftime("%Y%m%d-%H%M%S"))
    with open(result, "w") as f:
        f.write("\n".join(head + summary + body) + "\n")
    print("\nwritten to %s" % os.path.relpath(result, TOP), flush=True)


if __name__ == "__main__":
    main()
