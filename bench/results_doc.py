#!/usr/bin/env python3
"""The results block of docs/performance.md: one run's results, verbatim.

    results_doc.py splice RESULTS DOC   puts the results file RESULTS (what
                                        scripts/bench.sh wrote) between DOC's
                                        markers, in place of what was there
    results_doc.py check DOC            checks that DOC holds one whole block

The block lies between a line BEGIN and a line END (below). It is whole when
it is a results file of a full run (bench/results.py): every section heading
of one, in order, once each, the line of a full run and a summary table with
rows. splice refuses a results file that is not whole and leaves DOC as it
was. Both exit 1 with the problems on stderr.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import results  # noqa: E402 (beside this file)

BEGIN = "<!-- scripts/bench.sh: begin -->"
END = "<!-- scripts/bench.sh: end -->"
SUMMARY_HEADER = "| What | Target | Measured | Verdict |"


def problems_of_results(text):
    """What keeps text from being the results file of a full run."""
    lines = text.splitlines()
    problems = []
    headings = [line for line in lines if line.startswith("## ")]
    for heading in results.SECTIONS:
        if headings.count(heading) != 1:
            problems.append("%s: %d times, not once" % (heading, headings.count(heading)))
    found = [heading for heading in headings if heading in results.SECTIONS]
    if not problems and found != results.SECTIONS:
        problems.append("the sections are not in the order " + ", ".join(results.SECTIONS))
    if not lines or lines[0] != results.SECTIONS[0]:
        problems.append("it does not start with " + results.SECTIONS[0])
    if not any(line.startswith(results.FULL_RUN) for line in lines):
        problems.append("no line %r: not a full run (a --quick one is a check, not figures)" % results.FULL_RUN)
    if SUMMARY_HEADER not in lines:
        problems.append("no summary table")
    else:
        first_row = lines.index(SUMMARY_HEADER) + 2
        if first_row >= len(lines) or not lines[first_row].startswith("|"):
            problems.append("the summary table has no rows")
    return problems


def block_of(doc_text):
    """(text before the block, the block, text after) or the problems."""
    lines = doc_text.split("\n")
    begins = [i for i, line in enumerate(lines) if line == BEGIN]
    ends = [i for i, line in enumerate(lines) if line == END]
    if len(begins) != 1 or len(ends) != 1:
        return None, ["%d lines %r and %d lines %r, not one of each" % (len(begins), BEGIN, len(ends), END)]
    if ends[0] < begins[0]:
        return None, ["%r comes before %r" % (END, BEGIN)]
    before = "\n".join(lines[:begins[0] + 1])
    block = "\n".join(lines[begins[0] + 1:ends[0]])
    after = "\n".join(lines[ends[0]:])
    return (before, block.strip("\n"), after), []


def check(doc_text):
    parts, problems = block_of(doc_text)
    return problems or problems_of_results(parts[1])


def splice(results_text, doc_text):
    """The document with results_text as its block, or None and the problems."""
    problems = ["the results file: " + problem for problem in problems_of_results(results_text)]
    parts, doc_problems = block_of(doc_text)
    problems += ["the document: " + problem for problem in doc_problems]
    if problems:
        return None, problems
    before, _, after = parts
    return "%s\n\n%s\n\n%s" % (before, results_text.strip("\n"), after), []


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "check":
        with open(args[1]) as file:
            problems = ["%s: %s" % (args[1], problem) for problem in check(file.read())]
        if not problems:
            print("results_doc: %s holds the whole results of a run" % args[1])
    elif len(args) == 3 and args[0] == "splice":
        with open(args[1]) as file:
            results_text = file.read()
        with open(args[2]) as file:
            doc_text = file.read()
        new_text, problems = splice(results_text, doc_text)
        if not problems:
            with open(args[2], "w") as file:
                file.write(new_text)
            print("results_doc: %s now holds the results of %s" % (args[2], args[1]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for problem in problems:
        print("results_doc: %s" % problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
