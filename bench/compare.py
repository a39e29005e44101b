#!/usr/bin/env python3
"""Times the host build of Lupor against its peers on the same jobs and
prints one markdown report: medians, spreads, user time, peak memory and
ratios, warm and cold, Lupor with one thread and with the default.

The peers are of four kinds:
  same work      bfs 4 with -L (walks, names and listings) and
                 rg -uuu -a -L (content): they follow links to
                 directories and read what Lupor reads, as Lupor does;
  own defaults   bfs 4, fd and rg as a user runs them;
  one thread     bfs 4 -j1 -L, for the user time per entry;
  limit          bench/out/walk-limit, the least work a job needs on this
                 machine, at several thread counts (the best one counts);
and, for reference only, find, grep, Debian's bfs 2.6, fd -j1, rg -j1.
For every job the summary gives Lupor (default threads) / best same-work
peer, / best peer with its own defaults, / best limit, each against its
goal; the user time per entry of one thread against bfs -j1; the peak
memory of the default against one thread; the default against one thread
(the figure that matters under --cores 0,1); and whether the default and
LUPOR_THREADS=1 print the same bytes, warm and cold.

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
import collections
import filecmp
import os
import re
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
# The least work of each job: names only where Lupor reads names (it reads
# the entries of the few names that match a mask), every entry's status and
# attribute for a listing, every file's bytes for a content search.
LIMIT_MODES = {
    "walk": ["-m", "names", "-L"],
    "mask": ["-m", "names", "-L"],
    "list": ["-m", "xattr", "-L"],
    "exact": ["-m", "content", "-L"],
    "folded": ["-m", "content", "-L", "-i"],
}
GOALS = {"same": 0.8, "own": 1.0, "limit": 1.5, "per entry": 1.0, "memory": 1.5, "threads": 1.0}
KIND_TITLES = {"lupor": "Lupor", "same": "same work", "own": "own defaults", "j1": "one thread",
               "limit": "limit", "other": "reference"}

Command = collections.namedtuple("Command", "argv env kind")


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


class Tools:
    """The programs found on this machine."""

    def __init__(self, args):
        self.lupor = args.lupor
        self.fd = shutil.which("fdfind") or shutil.which("fd")
        self.rg = shutil.which("rg")
        self.bfs = shutil.which("bfs")
        self.bfs4 = args.bfs4 if args.bfs4 and os.access(args.bfs4, os.X_OK) else None
        self.limit = args.limit if args.limit and os.access(args.limit, os.X_OK) else None
        self.limit_threads = [int(t) for t in args.limit_threads.split(",") if t]
        self.cores = args.cores


def commands(job, root, tools, generated):
    """The commands of one job on one root: name -> Command. Lupor sees the
    root as drive C and searches it from its root."""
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
        "lupor": Command([tools.lupor, "C:\\"] + words, drive, "lupor"),
        "lupor -t1": Command([tools.lupor, "C:\\"] + words, dict(drive, LUPOR_THREADS="1"), "lupor"),
    }

    def add(name, argv, kind="other", present=True):
        if present:
            c[name] = Command(argv, {}, kind)

    fd, rg, bfs, bfs4 = tools.fd, tools.rg, tools.bfs, tools.bfs4
    # Each finder's expression of the job: bfs and find take it after the
    # root, fd as a glob before it.
    test = {"walk": ["-name", NOTHING], "mask": ["-iname", "*.h"], "list": ["-printf", PRINTF]}.get(job)
    glob = {"walk": ["-g", NOTHING], "mask": ["-g", "-i", "*.h"]}.get(job)
    suffix = {"walk": "", "mask": " -iname", "list": " -printf"}.get(job)
    if test:
        add("find" + suffix, ["find", root] + test)
        add("bfs" + suffix, [bfs, root] + test, present=bool(bfs))
        add("bfs4" + suffix, [bfs4, root] + test, "own", bool(bfs4))
        add("bfs4 -L" + suffix, [bfs4, "-L", root] + test, "same", bool(bfs4))
        add("bfs -j1" + suffix, [bfs4, "-j1", "-L", root] + test, "j1", bool(bfs4))
    if glob and fd:
        add("fd" + (" -g -i" if job == "mask" else ""), [fd] + glob + [root], "own")
        add("fd -j1" + (" -g -i" if job == "mask" else ""), [fd, "-j1"] + glob + [root])
    if job in ("exact", "folded"):
        word, flags = (exact, "-lF") if job == "exact" else (folded, "-liF")
        add("grep -R" + flags[1:], ["grep", "-R" + flags[1:], word, root])
        if rg:
            add("rg " + flags, [rg, flags, word, root], "own")
            add("rg -j1 " + flags, [rg, "-j1", flags, word, root])
            add("rg -uuu -a -L " + flags, [rg, "-uuu", "-a", "-L", flags, word, root], "same")
    if tools.limit:
        mode = LIMIT_MODES[job] + (["-p", exact if job == "exact" else folded] if job in ("exact", "folded") else [])
        for t in tools.limit_threads:
            add("limit -t%d" % t, [tools.limit, "-t", str(t)] + mode + [root], "limit")
    if tools.cores:
        c = {n: cmd._replace(argv=["taskset", "-c", tools.cores] + cmd.argv) for n, cmd in c.items()}
    return c


def drop_caches():
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def run(command, output=os.devnull, cold=False, errors=os.devnull):
    """Runs once; returns wall seconds, user seconds, system seconds and the
    peak resident KiB. GNU time starts the command, so its peak memory is
    its own (a process forked from this interpreter would inherit the
    interpreter's high-water mark); user and system time are from wait4 on
    GNU time, which covers the command it waited for."""
    env = {k: v for k, v in os.environ.items() if k != "LUPOR_THREADS"}  # the default is the default
    env.update(command.env)
    rss = os.path.join(OUT, "scratch", "rss")
    if cold:
        drop_caches()
    with open(output, "wb") as sink, open(errors, "wb") as err, open(os.devnull, "rb") as empty:
        start = time.perf_counter()
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss] + command.argv, stdout=sink,
                             stderr=err, stdin=empty, env=env)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
        p.returncode = os.waitstatus_to_exitcode(status)
    with open(rss) as f:
        peak = int(f.read().split()[-1])
    return wall, usage.ru_utime, usage.ru_stime, peak


def can_drop_caches():
    try:
        drop_caches()
        return True
    except OSError:
        return False


def found(path, errors, kind, job):
    """What a command found: Lupor's listing lines begin with two blanks
    (banner and report do not); every line of a peer is one entry; the limit
    program counts to its standard error (files that hold the text for a
    content search, else the entries it walked)."""
    if kind == "limit":
        with open(errors) as f:
            counts = dict(re.findall(r"(\w+) (\d+)", f.read()))
        if job in ("exact", "folded"):
            return "%s hits" % counts.get("hits", "?")
        return "%s walked" % counts.get("entries", "?")
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    if kind == "lupor":
        return str(sum(1 for l in lines if l.startswith(b"  ")))
    return str(sum(1 for l in lines if l))


def measure(cmds, job, runs, warmups, cold, scratch, counts):
    """Alternating runs of every command; returns name -> list of samples.
    Where counts lacks a command, its first warm-up (cold: one extra run)
    writes the output to a file to count what it found."""
    names = list(cmds)
    for name in names:
        if name not in counts:
            out, err = os.path.join(scratch, "out.txt"), os.path.join(scratch, "err.txt")
            run(cmds[name], out, cold, err)
            counts[name] = found(out, err, cmds[name].kind, job)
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


def same_output(cmds, scratch, cold):
    """Lupor's bytes with one thread and with the default thread count (each
    after dropping the caches on a cold run)."""
    one, default = os.path.join(scratch, "t1.txt"), os.path.join(scratch, "tn.txt")
    run(cmds["lupor -t1"], one, cold)
    run(cmds["lupor"], default, cold)
    return "same" if filecmp.cmp(one, default, shallow=False) else "DIFFERENT"


def median(samples, i):
    return statistics.median(s[i] for s in samples)


def best_of(samples, cmds, kind):
    """The fastest command of one kind by its median: (name, seconds), or None."""
    times = {n: median(s, 0) for n, s in samples.items() if cmds[n].kind == kind}
    if not times:
        return None
    name = min(times, key=times.get)
    return name, times[name]


def table(title, samples, counts, cmds):
    """A markdown table of one job on one root in one cache state."""
    base = median(samples["lupor"], 0)
    lines = ["", "**%s**" % title, "",
             "| command | kind | median s | min-max s | user s | sys s | max RSS MiB | found | Lupor / this |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|"]
    for name, s in samples.items():
        m = median(s, 0)
        walls = [x[0] for x in s]
        ratio = "" if name == "lupor" else "%.2f" % (base / m if m else 0)
        lines.append("| %s | %s | %.3f | %.3f-%.3f | %.3f | %.3f | %.1f | %s | %s |" % (
            name, KIND_TITLES[cmds[name].kind], m, min(walls), max(walls), median(s, 1), median(s, 2),
            max(x[3] for x in s) / 1024, counts[name], ratio))
    return lines


def verdict(ratio, goal):
    return "%.2f %s" % (ratio, "met" if ratio <= goal else "**missed**")


def against(secs, best, goal):
    """Lupor / a best command, with the command and the verdict."""
    if not best:
        return "-"
    name, s = best
    return "%s (%s %.3f s)" % (verdict(secs / s if s else 0, goal), name, s)


def count_entries(root, tools):
    """Entries under the root with links to directories followed (the root
    itself included), as the one-thread peer walks them."""
    walker = ("'%s' -L" % tools.bfs4) if tools.bfs4 else "find -L"
    text = subprocess.run("%s '%s' 2>/dev/null | wc -l" % (walker, root), shell=True,
                          capture_output=True, text=True).stdout
    return int(text), walker.split()[0].strip("'").rsplit("/", 1)[-1] + " -L"


def summarize(results, cores):
    """The summary tables of the jobs timed so far."""
    summary = ["", "## Summary: Lupor (default threads) / best peer of each kind; under 1 Lupor is faster", "",
               "| job | root | cache | Lupor s | 1 thread s | / same work (goal %.1f) | / own defaults (goal %.1f) | "
               "/ limit (goal %.1f) | same bytes as 1 thread |" % (GOALS["same"], GOALS["own"], GOALS["limit"]),
               "|---|---|---|---:|---:|---|---|---|---|"]
    for r in results:
        summary.append("| %s | %s | %s | %.3f | %.3f | %s | %s | %s | %s |" % (
            r["job"], r["root"], r["cache"], r["lupor"], r["t1"],
            against(r["lupor"], r["same"], GOALS["same"]), against(r["lupor"], r["own"], GOALS["own"]),
            against(r["lupor"], r["limit"], GOALS["limit"]), r["bytes"]))
    summary += ["", "Default against one thread (goal: default / 1 thread at most %.1f on 2 cores, `--cores 0,1`%s); "
                "peak memory of the default against one thread (goal at most %.1f on the 1,000,000-entry tree):" % (
                    GOALS["threads"], ", this run" if cores else "", GOALS["memory"]), "",
                "| job | root | cache | default / 1 thread | max RSS default MiB | max RSS 1 thread MiB | memory default / 1 thread |",
                "|---|---|---|---|---:|---:|---|"]
    for r in results:
        ratio = r["lupor"] / r["t1"] if r["t1"] else 0
        memory = r["rss"] / r["rss t1"] if r["rss t1"] else 0
        summary.append("| %s | %s | %s | %s | %.1f | %.1f | %s |" % (
            r["job"], r["root"], r["cache"], verdict(ratio, GOALS["threads"]) if cores else "%.2f" % ratio,
            r["rss"] / 1024, r["rss t1"] / 1024,
            verdict(memory, GOALS["memory"]) if r["key"] == "1m" else "%.2f" % memory))
    per_entry = [r for r in results if r["j1 user"] is not None]
    if per_entry:
        summary += ["", "User time per entry with one thread: Lupor LUPOR_THREADS=1 against bfs -j1 "
                    "(bfs4 -j1 -L) on the same job; entries with links followed (goal at most %.1f):" % GOALS["per entry"], "",
                    "| job | root | cache | entries | Lupor user ms | bfs -j1 user ms | Lupor µs/entry | bfs -j1 µs/entry | Lupor / bfs -j1 |",
                    "|---|---|---|---:|---:|---:|---:|---:|---|"]
        for r in per_entry:
            lu, bu, n = r["t1 user"], r["j1 user"], r["entries"]
            summary.append("| %s | %s | %s | %d | %.0f | %.0f | %.3f | %.3f | %s |" % (
                r["job"], r["root"], r["cache"], n, lu * 1e3, bu * 1e3, lu / n * 1e6, bu / n * 1e6,
                verdict(lu / bu, GOALS["per entry"]) if bu else "-"))
    return summary


def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])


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
    parser.add_argument("--cores", default="", help="run every command under taskset -c CORES, e.g. 0,1")
    parser.add_argument("--limit-threads", default="1,2,4,8,12,15",
                        help="thread counts of the limit program (1,2,4,8,12,15; empty: leave it out)")
    parser.add_argument("--lupor", default=os.path.join(TOP, "build-release", "lupor"))
    parser.add_argument("--bfs4", default=shutil.which("bfs4") or "/usr/local/bin/bfs4",
                        help="bfs 4 (built by run.sh from ../shared/peers when present)")
    parser.add_argument("--limit", default=os.path.join(OUT, "walk-limit"),
                        help="the limit program (built by run.sh from ../shared/tools when present)")
    args = parser.parse_args()
    roots = [r for r in args.roots.split(",") if r]
    jobs = [j for j in args.jobs.split(",") if j]
    caches = [c for c in args.caches.split(",") if c]
    for bad in [r for r in roots if r not in ROOTS] + [j for j in jobs if j not in JOBS] + \
            [c for c in caches if c not in ("warm", "cold")]:
        parser.error("unknown choice: %s" % bad)
    try:
        threads = [int(t) for t in args.limit_threads.split(",") if t]
    except ValueError:
        threads = [0]
    if any(t < 1 or t > 64 for t in threads):
        parser.error("--limit-threads: numbers from 1 to 64, separated by commas")
    if args.cores and subprocess.run(["taskset", "-c", args.cores, "true"], capture_output=True).returncode:
        parser.error("--cores: taskset -c %s does not run here" % args.cores)
    tools = Tools(args)
    if not os.access(tools.lupor, os.X_OK):
        parser.error("no Lupor build at %s" % tools.lupor)
    scratch = os.path.join(OUT, "scratch")
    os.makedirs(scratch, exist_ok=True)

    notes = []
    if "cold" in caches and not can_drop_caches():
        caches.remove("cold")
        notes.append("Cold runs skipped: the page cache cannot be dropped here (needs root and a writable /proc/sys/vm/drop_caches).")
    if not tools.bfs4:
        notes.append("bfs 4 is absent (run.sh builds it with ../shared/peers/build-bfs where that is present): "
                     "no same-work peer for walks, names and listings, no bfs -j1.")
    if not tools.limit:
        notes.append("The limit program is absent (run.sh builds it from ../shared/tools/walk-limit.c where that is present).")
    if not tools.rg:
        notes.append("ripgrep is absent: no peer for the content searches.")
    if args.cores:
        notes.append("Every command runs under `taskset -c %s`." % args.cores)
    head = ["# Lupor against its peers, %s" % time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), "",
            "Machine: %d cores, %s; %s. Load average at the start: %s." % (
                os.cpu_count(), open("/proc/meminfo").readline().split(":")[1].strip() + " memory",
                subprocess.run(["uname", "-sr"], capture_output=True, text=True).stdout.strip(),
                load()),
            "Command: `bench/run.sh %s`" % " ".join(sys.argv[1:]),
            "Warm: %d warm-up and %d timed runs of each command; cold: %d runs (%d on the 1,000,000-entry tree), "
            "caches dropped before each. "
            "Medians; `lupor` has the default thread count, `lupor -t1` LUPOR_THREADS=1. "
            "found: the entries printed; Lupor follows symbolic links to directories, as grep -R, "
            "bfs -L and rg -L do (find, fd, rg and bfs without -L do not). "
            "Same work: bfs4 -L for walks, names and listings, rg -uuu -a -L for content; own defaults: "
            "bfs4, fd, rg; limit: walk-limit at thread counts %s, the best counts." % (
                args.warmups, args.runs, args.cold_runs, args.cold_runs_1m,
                args.limit_threads or "(none)")] + notes
    print("\n".join(head), flush=True)
    body = []
    results = []  # one per job, root and cache

    result = os.path.join(OUT, "results-%s.md" % time.strftime("%Y%m%d-%H%M%S"))

    def write(lines):
        with open(result, "w") as f:
            f.write("\n".join(lines) + "\n")

    def emit(lines):
        print("\n".join(lines), flush=True)
        body.extend(lines)

    for key in roots:
        root = ROOTS[key] if key in ("usr", "share") else tree(ROOTS[key])
        generated = key not in ("usr", "share")
        short = root if not generated else key + " tree"
        label = root if not generated else "%s (bench/out/%s)" % (short, ROOTS[key])
        entries = int(subprocess.run("find '%s' | wc -l" % root, shell=True, capture_output=True, text=True).stdout)
        followed, counter = count_entries(root, tools)
        emit(["", "## %s: %s entries as find counts them, %s with links followed (%s)" % (
            label, "{:,}".format(entries), "{:,}".format(followed), counter)])
        here = [j for j in jobs if not (j in ("exact", "folded") and key == "usr" and not args.content_usr)]
        counts = {}
        for cache in caches:  # every warm job first: a cold run leaves the caches empty
            cold = cache == "cold"
            runs = (args.cold_runs_1m if key == "1m" else args.cold_runs) if cold else args.runs
            for job in here:
                print("... %s, %s, %s cache" % (label, job, cache), file=sys.stderr, flush=True)
                cmds = commands(job, root, tools, generated)
                identical = same_output(cmds, scratch, cold)
                samples = measure(cmds, job, runs, args.warmups, cold, scratch, counts.setdefault(job, {}))
                title = "%s, %s, %s cache (load average at its end %s)" % (short, JOB_TITLES[job], cache, load())
                emit(table(title, samples, counts[job], cmds) +
                     ["", "Default and LUPOR_THREADS=1 print the same bytes: %s" % identical])
                r = {"job": job, "root": short, "key": key, "cache": cache, "bytes": identical,
                     "entries": followed,
                     "lupor": median(samples["lupor"], 0), "t1": median(samples["lupor -t1"], 0),
                     "rss": max(x[3] for x in samples["lupor"]), "rss t1": max(x[3] for x in samples["lupor -t1"]),
                     "t1 user": median(samples["lupor -t1"], 1)}
                for kind in ("same", "own", "limit"):
                    r[kind] = best_of(samples, cmds, kind)
                j1 = [n for n in samples if cmds[n].kind == "j1"]
                r["j1 user"] = median(samples[j1[0]], 1) if j1 else None
                results.append(r)
                write(head + ["", "(Still running: the jobs so far.)"] + summarize(results, args.cores) + body)

    summary = summarize(results, args.cores) + ["", "Load average at the end: %s." % load()]
    emit(summary)
    write(head + summary + body)
    print("\nwritten to %s" % os.path.relpath(result, TOP), flush=True)


if __name__ == "__main__":
    main()
