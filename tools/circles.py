#!/usr/bin/env python3
"""Circles of files in the source tree.

Two graphs over the .cc and .h files of the directories given:

  uses      file A -> file B when A names a function or variable that B
            defines (definitions from universal-ctags; an inline function of
            a header counts as its .cc sibling's, a name a file defines
            itself shadows the others)
  includes  unit A -> unit B when a file of A includes a file of B by
            #include "..." (a unit is a .h and its .cc together)

A circle is a strongly connected component of more than one file or unit:
files that call each other round, or headers that need each other round.

Usage: circles.py [--check] [--includes] [--down] [--edges] CHECKOUT DIR...

A DIR may also name files: a path without extension stands for the .h and
.cc of that name, and may hold shell wildcards ("src/platform/posix/host_*");
a layer of files takes them out of any directory layer that holds them.

Prints one "SCC(n): files" line per circle of uses; with --includes also
one "INCLUDE-SCC(n): units" line per circle of includes. With --down the
directories are layers given from the top down (DIR+DIR for two on one
level), and every use that goes up a layer is printed as an "UP:" line;
includes may go up, since a layer's record may gather the parts of rooms
above it. --edges first prints every edge of uses.

--check makes these an error: exit code 1 when there is one, 0 when there
is none; 2 when it cannot tell (no universal-ctags, a directory that is
not there).
"""
import collections
import fnmatch
import glob
import os
import re
import shutil
import subprocess
import sys


def fail(message):
    print('circles.py: ' + message, file=sys.stderr)
    sys.exit(2)


def is_units(root, d):
    """Whether a DIR names files (units), not a directory."""
    return not os.path.isdir(os.path.join(root, d))


def units_of(root, d):
    return sorted(f for ext in ('.cc', '.h') for f in glob.glob(os.path.join(root, d) + ext))


def source_files(root, dirs):
    files = []
    for d in dirs:
        if is_units(root, d):
            files.extend(os.path.normpath(f) for f in units_of(root, d))
            continue
        for dirpath, _, names in os.walk(os.path.join(root, d)):
            for name in sorted(names):
                if name.endswith(('.cc', '.h')):
                    files.append(os.path.normpath(os.path.join(dirpath, name)))
    return sorted(set(files))


def strip(text):
    """The text without comments and with empty string literals."""
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    text = re.sub(r'//.*', '', text)
    return re.sub(r'"(\\.|[^"\\])*"', '""', text)


def definitions(files):
    """(name, namespace) -> files defining it: functions and variables at
    namespace scope, outside anonymous namespaces."""
    ctags = shutil.which('ctags')
    if not ctags:
        fail('universal-ctags (ctags) is not installed (tools/install-deps installs it)')
    out = subprocess.run([ctags, '--fields=+neKZ', '--c++-kinds=fvx', '-o', '-'] + files,
                         capture_output=True, text=True, check=True).stdout
    if 'Universal Ctags' not in subprocess.run([ctags, '--version'], capture_output=True, text=True).stdout:
        fail('ctags is not universal-ctags')
    defs = collections.defaultdict(set)
    for line in out.splitlines():
        fields = line.split('\t')
        if len(fields) < 4:
            continue
        name, path, kind = fields[0], fields[1], fields[3]
        scopes = [f for f in fields if f.startswith('scope:')]
        if kind not in ('function', 'variable', 'externvar'):
            continue
        if any('__anon' in s for s in scopes):
            continue
        if any(s.startswith(('scope:class:', 'scope:struct:', 'scope:function')) for s in scopes):
            continue
        if kind == 'variable' and not path.endswith('.cc'):
            continue
        if path.endswith('.h'):
            if kind != 'function':
                continue
            path = path[:-2] + '.cc'
        namespace = ''
        for s in scopes:
            if s.startswith('scope:namespace:'):
                namespace = s[len('scope:namespace:'):]
        defs[(name, namespace)].add(os.path.normpath(path))
    return defs


def use_edges(files, defs):
    sources = {f: strip(open(f, errors='replace').read()) for f in files if f.endswith('.cc')}
    edges = collections.defaultdict(set)
    for f, text in sources.items():
        ids = set(re.findall(r'\b[A-Za-z_]\w*\b', text))
        opened = set(re.findall(r'\bnamespace\s+(\w+)\s*\{', text))
        for (name, namespace), where in defs.items():
            if namespace:
                qualified = re.search(r'\b%s::%s\b' % (re.escape(namespace), re.escape(name)), text)
                hit = bool(qualified) or (namespace in opened and name in ids)
            else:
                hit = name in ids
            if not hit or f in where:
                continue
            for d in where:
                if os.path.exists(d):
                    edges[(f, d)].add(name)
    return sources, edges


def unit(path):
    return os.path.splitext(path)[0]


def include_edges(files, src):
    known = {unit(f) for f in files}
    edges = collections.defaultdict(set)
    for f in files:
        for included in re.findall(r'^\s*#\s*include\s+"([^"]+)"', open(f, errors='replace').read(), re.M):
            target = unit(os.path.normpath(os.path.join(src, included)))
            if target in known and target != unit(f):
                edges[(unit(f), target)].add(included)
    return edges


def circles(nodes, edges):
    """Strongly connected components of more than one node (Tarjan)."""
    graph = collections.defaultdict(set)
    for a, b in edges:
        graph[a].add(b)
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return sorted(found)


def main(argv):
    options = ('--check', '--includes', '--down', '--edges')
    check = '--check' in argv
    with_includes = '--includes' in argv
    layered = '--down' in argv
    show_edges = '--edges' in argv
    args = [a for a in argv if a not in options]
    if len(args) < 2 or any(a.startswith('-') for a in args):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    root, levels = args[0], [level.split('+') for level in args[1:]]
    dirs = [d for level in levels for d in level]
    for d in dirs:
        if is_units(root, d) and not units_of(root, d):
            fail('no directory or file %s in %s' % (d, root))
    src = os.path.join(root, 'src')
    short = lambda p: os.path.relpath(p, src)
    files = source_files(root, dirs)
    sources, uses = use_edges(files, definitions(files))
    if show_edges:
        for (a, b), names in sorted(uses.items()):
            print('<->' if (b, a) in uses else ' ->', short(a), '->', short(b), ':', ' '.join(sorted(names)))
    use_circles = circles(sources, uses)
    for component in use_circles:
        print('SCC(%d):' % len(component), ' '.join(short(f) for f in component))
    include_circles = circles({unit(f) for f in files}, include_edges(files, src)) if with_includes else []
    for component in include_circles:
        print('INCLUDE-SCC(%d):' % len(component), ' '.join(short(u) for u in component))
    ups = []
    if layered:
        def level_of(path):
            # A layer of files that names it decides, else the deepest
            # directory that holds the file (src/a/b before src/a).
            best = None
            for i, level in enumerate(levels):
                for d in level:
                    if is_units(root, d):
                        if fnmatch.fnmatchcase(unit(path), os.path.normpath(os.path.join(root, d))):
                            return i
                        continue
                    top = os.path.normpath(os.path.join(root, d)) + os.sep
                    if path.startswith(top) and (best is None or len(top) > best[1]):
                        best = (i, len(top))
            if best is None:
                fail('%s lies in no layer given' % short(path))
            return best[0]
        ups = [(a, b, names) for (a, b), names in sorted(uses.items()) if level_of(a) > level_of(b)]
        for a, b, names in ups:
            print('UP:', short(a), '->', short(b), ':', ' '.join(sorted(names)))
    if check:
        if use_circles or include_circles or ups:
            print('circles.py: %s: a circle of files or a use going up' % ' '.join(dirs), file=sys.stderr)
            return 1
        print('circles.py: no circle of files in %s' % ' '.join(dirs))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
