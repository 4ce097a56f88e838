#!/usr/bin/env python3
"""docs/performance.md holds the whole results of one run between its
markers, and bench/results_doc.py tells a whole block from a broken one.

    results_doc_test.py

Checks the document itself; then that the check refuses each broken copy of
it in the table below; that splicing the document's own block into a copy
whose block is another gives the document back; and that a results file
that is not whole is refused, the document left as it was.
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "bench", "results_doc.py")
DOC = os.path.join(ROOT, "docs", "performance.md")
sys.path.insert(0, os.path.join(ROOT, "bench"))
import results  # noqa: E402
import results_doc  # noqa: E402

QUICK_LINE = "- Run: --quick, 3 repetitions: a check that everything runs, not figures"


def without_section(text, heading):
    """text without the section under heading, up to the next one."""
    start = text.index(heading + "\n")
    following = [text.find(h + "\n", start + 1) for h in results.SECTIONS if text.find(h + "\n", start + 1) > 0]
    return text[:start] + text[min(following):]


def quick(text):
    return re.sub("^" + re.escape(results.FULL_RUN) + ".*$", QUICK_LINE, text, count=1, flags=re.M)


def swapped_markers(text):
    return text.replace(results_doc.BEGIN, "@").replace(results_doc.END, results_doc.BEGIN).replace(
        "@", results_doc.END)


def summary_without_rows(text):
    lines = text.split("\n")
    first = lines.index(results_doc.SUMMARY_HEADER) + 2
    last = first
    while lines[last].startswith("|"):
        last += 1
    return "\n".join(lines[:first] + lines[last:])


BROKEN = [
    ("no begin marker", lambda t: t.replace(results_doc.BEGIN + "\n", "")),
    ("no end marker", lambda t: t.replace(results_doc.END + "\n", "")),
    ("the end marker before the begin", swapped_markers),
    ("two blocks", lambda t: t + "\n" + t[t.index(results_doc.BEGIN):t.index(results_doc.END) + len(results_doc.END)]),
    ("no Summary heading", lambda t: t.replace("\n" + results.SUMMARY + "\n", "\n")),
    ("a summary table without rows", summary_without_rows),
    ("no Wine section (--no-wine)", lambda t: without_section(t, results.WINE)),
    ("a --quick run", quick),
]


def run(*args):
    return subprocess.run([sys.executable, SCRIPT] + list(args), capture_output=True, text=True)


def main():
    failures = []
    with open(DOC) as file:
        doc = file.read()
    checked = run("check", DOC)
    if checked.returncode != 0:
        print("results_doc_test: FAILED: the document itself: " + checked.stderr.strip())
        return 1

    with tempfile.TemporaryDirectory(prefix="zevr-results-doc.") as work:
        copy = os.path.join(work, "performance.md")
        for name, broken in BROKEN:
            text = broken(doc)
            assert text != doc, name
            with open(copy, "w") as file:
                file.write(text)
            if run("check", copy).returncode != 1:
                failures.append("the check passes a document with " + name)

        parts, _ = results_doc.block_of(doc)
        block = os.path.join(work, "results.md")
        with open(block, "w") as file:
            file.write(parts[1] + "\n")
        with open(copy, "w") as file:
            file.write(quick(doc))
        spliced = run("splice", block, copy)
        with open(copy) as file:
            if spliced.returncode != 0 or file.read() != doc:
                failures.append("splicing the document's own block does not give the document back: " +
                                spliced.stderr.strip())

        with open(block, "w") as file:
            file.write(quick(parts[1]) + "\n")
        with open(copy, "w") as file:
            file.write(doc)
        refused = run("splice", block, copy)
        with open(copy) as file:
            if refused.returncode != 1 or file.read() != doc:
                failures.append("a --quick results file is spliced, or the document changed")

    for failure in failures:
        print("results_doc_test: FAILED: " + failure)
    if not failures:
        print("results_doc_test: the document's block is whole; %d broken copies refused; splice gives it back"
              % len(BROKEN))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
