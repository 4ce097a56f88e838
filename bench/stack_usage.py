#!/usr/bin/env python3
"""The library's stack use per export, from GCC's call graphs (-fcallgraph-info=su).

    stack_usage.py DIR

Reads every .ci file under DIR (the objects of the zevr_stack_usage target),
joins the call graphs of all files and, for each export, finds the call path
through library functions whose frames add up to the most bytes: a bound
over every path the code has, whichever channel kind takes it at run time. A
frame is what GCC reports for the function, return address and outgoing
arguments included ("dynamic,bounded" is a fixed bound too). The path ends
where the library calls the platform or the C library, whose own stack is
not the library's; the platform functions reached are listed. Prints a
table; exits 1 when a frame is unbounded or a call is recursive, since no
fixed figure exists then.
"""
import os
import re
import sys

NODE = re.compile(r'node: \{ title: "([^"]*)" label: "([^"]*)"(.*)\}')
EDGE = re.compile(r'edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)"')
FRAME = re.compile(r"\\n(\d+) bytes \(([^)]*)\)")
EXPORT = re.compile(r"^_?(ZEVORComm\w+|DllMain(@\d+)?)$")


def read_graphs(root):
    frames = {}   # title -> (bytes, qualifier, readable name)
    names = {}    # title -> readable name, for functions defined elsewhere
    calls = {}    # title -> set of callee titles
    for folder, _, files in os.walk(root):
        for file in files:
            if not file.endswith(".ci"):
                continue
            with open(os.path.join(folder, file)) as graph:
                for line in graph:
                    node = NODE.match(line.strip())
                    if node:
                        title, label = node.group(1), node.group(2)
                        name = label.split("\\n")[0]
                        names.setdefault(title, name)
                        frame = FRAME.search(label)
                        if frame:
                            frames[title] = (int(frame.group(1)), frame.group(2), name)
                        continue
                    edge = EDGE.match(line.strip())
                    if edge:
                        calls.setdefault(edge.group(1), set()).add(edge.group(2))
    return frames, names, calls


def short(name):
    """The function's name without its parameter list and return type."""
    name = name.split("(")[0]
    return name.split(" ")[-1]


def deepest(title, frames, calls, memo, active, problems):
    """(bytes, path of titles, every call out of the library below title)."""
    if title in memo:
        return memo[title]
    if title in active:
        problems.append("recursion through " + title)
        return 0, [], set()
    active.add(title)
    own, qualifier, _ = frames[title]
    if qualifier not in ("static", "dynamic,bounded"):
        problems.append("%s frame of %s" % (qualifier, title))
    best = (0, [])
    outside = set()
    for callee in sorted(calls.get(title, ())):
        if callee in frames:
            size, path, reached = deepest(callee, frames, calls, memo, active, problems)
            outside |= reached
            if size > best[0]:
                best = (size, path)
        else:
            outside.add(callee)
    active.discard(title)
    memo[title] = (own + best[0], [title] + best[1], outside)
    return memo[title]


def platform_calls(titles, names):
    found = set()
    for title in titles:
        name = short(names.get(title, title))
        if name.startswith("zevr::platform::"):
            found.add(name[len("zevr::platform::"):])
        elif title == "__indirect_call":
            found.add("port access library entry (indirect)")
    return ", ".join(sorted(found)) or "-"


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    frames, names, calls = read_graphs(sys.argv[1])
    exports = sorted(t for t in frames if EXPORT.match(t))
    if not exports:
        print("stack_usage: no exports found under " + sys.argv[1], file=sys.stderr)
        return 2
    memo, problems = {}, []
    print("| export | library stack, bytes | deepest path (frame bytes) | platform calls below |")
    print("|---|---|---|---|")
    worst = 0
    for title in exports:
        size, path, ends = deepest(title, frames, calls, memo, set(), problems)
        worst = max(worst, size)
        route = " > ".join("%s %d" % (short(frames[t][2]), frames[t][0]) for t in path)
        print("| %s | %d | %s | %s |" % (short(frames[title][2]), size, route, platform_calls(ends, names)))
    print("\nlargest: %d bytes" % worst)
    for problem in sorted(set(problems)):
        print("no fixed figure: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
