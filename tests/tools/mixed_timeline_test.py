#!/usr/bin/env python3
"""The mixed-bitness test under Wine, and the timelines its tracer left.

Usage: mixed_timeline_test.py HARNESS [HARNESS OPTIONS] -- TEST.exe [TEST OPTIONS]

Runs the test through the harness with --timeline-dir naming a folder of its
own, where the tracer of the 32-bit and the 64-bit program left, for each
direction, its JSON lines (fromN.jsonl), its timeline (fromN.json) and the one
zevrlink timeline made of the lines (fromN.converted.json). Each timeline is
held against its lines call for call (timeline_check.py): both programs on it,
each named by its program and bitness.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import timeline_check


def check(folder, first):
    found = []
    base = os.path.join(folder, "from%d" % first)
    try:
        with open(base + ".jsonl", encoding="utf-8") as file:
            lines = timeline_check.lines_of(file.read())
        with open(base + ".json", encoding="utf-8") as file:
            text = file.read()
        with open(base + ".converted.json", encoding="utf-8") as file:
            converted = file.read()
    except OSError as error:
        return ["from %d-bit: %s" % (first, error)]
    found += ["from %d-bit: %s" % (first, problem) for problem in timeline_check.problems(text, lines)]
    if converted != text:
        found.append("from %d-bit: zevrlink timeline made another file of the same lines" % first)
    events = timeline_check.load(text)["traceEvents"]
    names = [e["args"]["name"] for e in events if e["name"] == "process_name"]
    second = 96 - first
    expected = ["zevr_bitness_peer.exe (%d-bit)" % bits for bits in (first, second)]
    if names != expected:
        found.append("from %d-bit: processes named %r, not %r" % (first, names, expected))
    if len([e for e in events if e["ph"] == "X"]) != 6:
        found.append("from %d-bit: not the six calls" % first)
    return found


def main():
    if "--" not in sys.argv[1:]:
        sys.exit("usage: mixed_timeline_test.py HARNESS [HARNESS OPTIONS] -- TEST.exe [TEST OPTIONS]")
    split = sys.argv.index("--")
    harness, harness_options, test = sys.argv[1], sys.argv[2:split], sys.argv[split + 1:]
    folder = tempfile.mkdtemp(prefix="zevr-mixed-timeline.")
    try:
        done = subprocess.run(["sh", harness, *harness_options, *test, "--timeline-dir=" + folder])
        failures = [] if done.returncode == 0 else ["the test under Wine ended with status %d" % done.returncode]
        for first in (32, 64):
            failures += check(folder, first)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print("mixed_timeline_test: FAILED: " + failure, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("mixed_timeline_test: passed")


if __name__ == "__main__":
    main()
