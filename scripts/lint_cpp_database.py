#!/usr/bin/env python3
"""lint_cpp_database.py - the compile databases scripts/lint-cpp.sh checks with.

Usage: lint_cpp_database.py ROOT HOST_DB WINDOWS_DB OUT_DIR

From the host build's and the 32-bit Windows build's compile databases, keeps
one entry a source of src/, tools/ and sim/ (the library's own, where the
benchmarks compile a copy with a flag only gcc knows), adds the test driver's
sources, which CMake compiles by one direct compiler call and so lists
nowhere (the flags of sim/driver/CMakeLists.txt), and writes:

  OUT_DIR/tidy/compile_commands.json   clang-tidy's: every source of the host
      build, and the sources only the Windows build compiles (the Win32
      platform, the tool's Win32 files, the demo programs, the simulators'
      Windows programs, the driver) with the mingw compiler's C++ and system
      include folders named, which clang does not find in Debian's layout;
  OUT_DIR/cppcheck-host.json           cppcheck's, the host build;
  OUT_DIR/cppcheck-windows.json        cppcheck's, the whole Windows build.

Prints clang-tidy's sources, one a line: "host PATH" or "windows PATH".
"""
import json
import os
import shlex
import subprocess
import sys

CHECKED = ("src", "tools", "sim")


def load(path):
    with open(path, encoding="utf-8") as file:
        return json.load(file)


def save(path, entries):
    with open(path, "w", encoding="utf-8") as file:
        json.dump(list(entries), file, indent=1)


def arguments(entry):
    return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])


def output_of(args):
    return args[args.index("-o") + 1] if "-o" in args else ""


def checked_entries(root, entries):
    """The first entry of each checked source, skipping the benchmarks' copies."""
    chosen = {}
    for entry in entries:
        path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
        args = arguments(entry)
        if path.split(os.sep)[0] not in CHECKED or output_of(args).startswith("bench/"):
            continue
        chosen.setdefault(path, dict(directory=entry["directory"], file=entry["file"], arguments=args))
    return chosen


def driver_entries(root, windows):
    """The driver's sources, compiled by the Windows build's C compiler."""
    c_compiler = next(e["arguments"][0] for e in windows.values() if e["file"].endswith(".c"))
    driver = os.path.join(root, "sim", "driver")
    includes = [os.path.join(root, "sim", name) for name in ("tool", "port", "common")] + [driver]
    chosen = {}
    for name in sorted(os.listdir(driver)):
        if name.endswith(".c"):
            source = os.path.join(driver, name)
            args = [c_compiler, "-std=gnu99", "-Wall", "-Wextra"]
            args += ["-I" + folder for folder in includes] + ["-c", source]
            chosen[os.path.relpath(source, root)] = dict(directory=driver, file=source, arguments=args)
    return chosen


def system_includes(compiler, language):
    """The folders the compiler searches for <...>, in its order, but gcc's
    own headers (its intrinsics), where clang has its own."""
    probe = subprocess.run([compiler, "-E", "-x", language, "-", "-v"], input="",
                           capture_output=True, text=True, check=True)
    lines = probe.stderr.splitlines()
    start = lines.index("#include <...> search starts here:") + 1
    end = lines.index("End of search list.")
    folders = [os.path.normpath(line.strip()) for line in lines[start:end]]
    return [folder for folder in folders
            if not ("/lib/gcc/" in folder and os.path.basename(folder) in ("include", "include-fixed"))]


def with_system_includes(entry, cache):
    args = entry["arguments"]
    language = "c" if entry["file"].endswith(".c") else "c++"
    key = (args[0], language)
    if key not in cache:
        cache[key] = system_includes(args[0], language)
    extra = [flag for folder in cache[key] for flag in ("-isystem", folder)]
    return dict(entry, arguments=args[:1] + extra + args[1:])


def main():
    root, host_db, windows_db, out_dir = sys.argv[1:5]
    root = os.path.realpath(root)
    host = checked_entries(root, load(host_db))
    windows = checked_entries(root, load(windows_db))
    windows.update(driver_entries(root, windows))
    cache = {}
    windows_only = {path: with_system_includes(entry, cache)
                    for path, entry in windows.items() if path not in host}

    os.makedirs(os.path.join(out_dir, "tidy"), exist_ok=True)
    save(os.path.join(out_dir, "tidy", "compile_commands.json"), {**host, **windows_only}.values())
    save(os.path.join(out_dir, "cppcheck-host.json"), host.values())
    save(os.path.join(out_dir, "cppcheck-windows.json"), windows.values())
    for side, entries in (("host", host), ("windows", windows_only)):
        for path in sorted(entries):
            print(side, path)


if __name__ == "__main__":
    main()
