#!/usr/bin/env python3
"""doc_lines.py - the command blocks of the Markdown files, run exactly as written.

A ```sh block is run when the line before it marks it:

    <!-- kit-test: in=PLACE [with=msvc-runtime-ARCH] [builds=PATH,PATH...] -->

PLACE is where it runs, each block in a fresh scratch copy of the kit, with
KIT naming that copy:
    scratch     an empty folder
    examples    the copy's share/doc/ZEVRLINK/examples/
    repo        an empty folder whose build/ is the repository's build folder
with= first puts the stand-in Visual C++ runtime (tests/kit/msvc_runtime:
crt_start.obj, msvcrt.lib) into that folder. The block runs under sh -e and
must exit 0 and leave every builds= path (from that folder) new or renewed.

In a file given with --strict every sh block must be marked. In a file that
lies inside the kit, every kit path it names in backquotes (bin/..., lib/...,
include/..., share/...; globs and {a,b} as the shell takes them) and every
relative link must exist in the kit.

    doc_lines.py --kit KIT --work DIR [--build DIR] [--strict] FILE [[--strict] FILE...]
"""
import glob
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MARK = re.compile(r"^<!-- kit-test: (.*) -->$")
FENCE = re.compile(r"^```(\w*)\s*$")
KIT_PATH = re.compile(r"`((?:bin|lib|include|share)/[^`\s]*)`")
LINK = re.compile(r"\]\(([^)\s]+)\)")


KIT = None  # the kit given, for naming its files


def shown(path):
    """A file by its place in the kit ("kit/share/..."), else as given."""
    if KIT and path.startswith(KIT + os.sep):
        return "kit/" + os.path.relpath(path, KIT)
    return os.path.relpath(path)


class Block:
    def __init__(self, path, line, language, text, mark):
        self.path, self.line, self.language, self.text, self.mark = path, line, language, text, mark

    def where(self):
        return "%s:%d" % (shown(self.path), self.line)


def blocks_of(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    found, i = [], 0
    while i < len(lines):
        fence = FENCE.match(lines[i])
        if not fence:
            i += 1
            continue
        end = i + 1
        while end < len(lines) and lines[end].rstrip() != "```":
            end += 1
        mark = MARK.match(lines[i - 1]) if i > 0 else None
        found.append(Block(path, i + 1, fence.group(1), "\n".join(lines[i + 1:end]) + "\n",
                           mark.group(1) if mark else None))
        i = end + 1
    return found


def settings(block):
    if block.language != "sh":
        raise ValueError("%s: a kit-test mark on a %s block, not a sh block" % (block.where(), block.language or "plain"))
    mark = block.mark
    values = {}
    for word in mark.split():
        key, _, value = word.partition("=")
        values[key] = value
    unknown = set(values) - {"in", "with", "builds"}
    if unknown or values.get("in") not in ("scratch", "examples", "repo"):
        raise ValueError("bad kit-test mark: " + mark)
    return values


def put_runtime(spec, folder, work):
    arch = spec.rpartition("-")[2]
    if spec != "msvc-runtime-" + arch or arch not in ("x86", "x64"):
        raise ValueError("bad with=" + spec)
    script = '. "$here/msvc_runtime/runtime.sh" && msvc_runtime "$1" "$2"'
    subprocess.run(["sh", "-c", script, "sh", arch, work], check=True, env=dict(os.environ, here=HERE))
    for name in ("crt_start.obj", "msvcrt.lib"):
        shutil.copy(os.path.join(work, ".msvc-runtime-" + arch, name), folder)


def mtime(path):
    return os.stat(path).st_mtime_ns if os.path.exists(path) else None


def run(block, number, kit, work, build):
    values = settings(block)
    if values["in"] == "repo" and not build:
        raise ValueError("%s runs in=repo: give --build" % block.where())
    base = os.path.join(work, "%02d" % number)
    copy = os.path.join(base, "kit")
    shutil.copytree(kit, copy, symlinks=True)
    folder = os.path.join(base, "scratch")
    os.makedirs(folder)
    if values["in"] == "examples":
        folder = os.path.join(copy, "share", "doc", "ZEVRLINK", "examples")
    elif values["in"] == "repo":
        os.symlink(build, os.path.join(folder, "build"))
    if values.get("with"):
        put_runtime(values["with"], folder, base)
    script = os.path.join(base, "block.sh")
    with open(script, "w") as out:
        out.write(block.text)
    made = [name for name in values.get("builds", "").split(",") if name]
    before = {name: mtime(os.path.join(folder, name)) for name in made}
    result = subprocess.run(["sh", "-e", script], cwd=folder, env=dict(os.environ, KIT=copy),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    problems = [] if result.returncode == 0 else ["exit status %d" % result.returncode]
    for name in made:
        after = mtime(os.path.join(folder, name))
        if after is None:
            problems.append("made no " + name)
        elif after == before[name]:
            problems.append(name + " was left as it was")
    if problems:
        print("doc_lines: FAILED: %s (in %s): %s\n%s--- its output:\n%s" %
              (block.where(), values["in"], "; ".join(problems), block.text, result.stdout))
        return False
    print("doc_lines: %s (in %s) works as written%s" %
          (block.where(), values["in"], ", made " + values["builds"] if values.get("builds") else ""))
    return True


def braces(name):
    """The names a shell makes of bin/{x86,x64}/ZEVRLINK.DLL."""
    group = re.search(r"\{([^{}]*)\}", name)
    if not group:
        return [name]
    return [expanded for choice in group.group(1).split(",")
            for expanded in braces(name[:group.start()] + choice + name[group.end():])]


def missing_kit_paths(path, kit):
    text = open(path, encoding="utf-8").read()
    missing = []
    for name in KIT_PATH.findall(text):
        if not all(glob.glob(os.path.join(kit, each)) for each in braces(name)):
            missing.append(name)
    for target in LINK.findall(text):
        if "://" in target or target.startswith("#"):
            continue
        if not os.path.exists(os.path.join(os.path.dirname(path), target.split("#")[0])):
            missing.append(target)
    return missing


def main(argv):
    kit = work = build = None
    files = []
    strict = False
    args = iter(argv)
    for arg in args:
        if arg == "--kit":
            kit = os.path.abspath(next(args))
        elif arg == "--work":
            work = os.path.abspath(next(args))
        elif arg == "--build":
            build = os.path.abspath(next(args))
        elif arg == "--strict":
            strict = True
        else:
            files.append((os.path.abspath(arg), strict))
            strict = False
    if not kit or not work or not files:
        sys.exit(__doc__)
    global KIT
    KIT = kit
    ok = True
    number = 0
    for path, every_block in files:
        if path.startswith(kit + os.sep):
            for name in missing_kit_paths(path, kit):
                print("doc_lines: FAILED: %s names %s, which the kit lacks" % (shown(path), name))
                ok = False
        blocks = blocks_of(path)
        marks = sum(1 for line in open(path, encoding="utf-8") if MARK.match(line.rstrip("\n")))
        if marks != sum(1 for block in blocks if block.mark is not None):
            print("doc_lines: FAILED: %s: a kit-test mark that is not right above a block" % shown(path))
            ok = False
        for block in blocks:
            if block.mark is None:
                if every_block and block.language == "sh":
                    print("doc_lines: FAILED: %s: a sh block without a kit-test mark" % block.where())
                    ok = False
                continue
            number += 1
            ok = run(block, number, kit, work, build) and ok
    print("doc_lines: %s: %d blocks run" % ("SUCCESS" if ok else "FAILED", number))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
