#!/usr/bin/env python3
"""The results of one run of scripts/bench.sh as Markdown, from its outputs.

    results.py BUILD

Reads what scripts/bench.sh left in BUILD: bench-machine.txt (the facts of the
machine and the run, one key=value a line) and each part's output,
bench-<part>.txt. Prints the machine and run, a summary with a verdict on
every target, then each part's own tables as the part printed them. A
verdict on a ratio is the one its benchmark gave by the interval rule (met
when the whole 95% interval is within the target, missed when all of it is
beyond, not resolved otherwise); a count, a stack bound or a peak is judged
as it stands. This text is what docs/performance.md holds between its
markers (bench/results_doc.py). Fails, naming the file, when an output lacks
a table it should have: a results file is whole or not written.
"""
import os
import re
import sys

# The headings of a whole results file, in order (bench/results_doc.py checks
# the document's block for them).
MACHINE = "## Machine and run"
SUMMARY = "## Summary"
HOST = "## Host build, stand-in platform"
WINE = "## ZEVRLINK.DLL under Wine, test driver"
INSTRUCTIONS = "## The library's own instructions (callgrind, host build)"
STACK = "## Stack use per export, and the shared region"
TOOL = "## zevrlink, the command-line tool"
SECTIONS = [MACHINE, SUMMARY, HOST, WINE, INSTRUCTIONS, STACK, TOOL]

# The line of a full run in "Machine and run"; a quick run's says otherwise.
FULL_RUN = "- Run: full"

# The Wine open cases' tables, in words.
OPEN_TABLES = {
    "49_own": "49 slots of this process",
    "49_of_one_other": "49 slots held by one other live process",
    "49_of_seven_others": "49 slots held by seven other live processes",
}


class Missing(Exception):
    pass


class Outputs:
    """The outputs of the run's parts, by part name."""

    def __init__(self, build):
        self.build = build

    def text(self, part, start=None):
        """The part's output; from the first line starting with `start`."""
        path = os.path.join(self.build, "bench-%s.txt" % part)
        if not os.path.exists(path):
            raise Missing("no %s" % path)
        with open(path) as file:
            text = file.read()
        if start is not None:
            at = re.search("^" + re.escape(start), text, re.M)
            if not at:
                raise Missing("%s has no line starting %r" % (path, start))
            text = text[at.start():]
        return text.strip("\n")

    def table(self, part, first_header, start=None):
        """The rows, as dicts by column, of the part's table whose first
        column is headed `first_header`."""
        for header, rows in tables(self.text(part, start)):
            if header[0] == first_header:
                if not rows:
                    break
                return [dict(zip(header, row)) for row in rows]
        raise Missing("bench-%s.txt has no table of %r with rows" % (part, first_header))


def tables(text):
    """Every Markdown table of text, as (header cells, rows of cells)."""
    found, lines = [], []
    for line in text.splitlines() + [""]:
        if line.startswith("|"):
            lines.append([cell.strip() for cell in line.strip().strip("|").split("|")])
            continue
        if len(lines) >= 2:
            found.append((lines[0], lines[2:]))
        lines = []
    return found


def read_facts(build):
    path = os.path.join(build, "bench-machine.txt")
    if not os.path.exists(path):
        raise Missing("no %s" % path)
    facts = {}
    with open(path) as file:
        for line in file:
            key, _, value = line.rstrip("\n").partition("=")
            facts[key] = value
    return facts


# ---- the cells of the benchmarks' tables ------------------------------------

def number(cell):
    return float(re.match(r"[-+]?[\d.]+", cell.strip().replace(",", "")).group(0))


def interval(cell):
    low, high = cell.split(" - ")
    return float(low), float(high)


def target(cell):
    """(target, verdict) of a cell such as "<= 1.02 not resolved"; None for "-"."""
    match = re.match(r"<= \+?([\d.]+) (.*)", cell)
    return (float(match.group(1)), match.group(2).lower()) if match else None


def span(values, form="%.4f"):
    low, high = min(values), max(values)
    return form % low if low == high else (form + " to " + form) % (low, high)


def judged(rows, name="case", target_column="target"):
    """The verdict over rows of one target: each row's own, from its benchmark."""
    words = {}
    for row in rows:
        words.setdefault(target(row[target_column])[1], []).append(row[name])
    if list(words) == ["met"]:
        return "met"
    parts = []
    for word in ("missed", "not resolved"):
        if word in words:
            parts.append("%s for %d (%s)" % (word, len(words[word]), ", ".join(words[word])))
    met = len(words.get("met", []))
    if met:
        parts.append("met for the other %d" % met)
    return "; ".join(parts)


def bound(rows, what, target_column="target"):
    return "%s %g" % (what, target(rows[0][target_column])[0])


# ---- the summary -------------------------------------------------------------

def ratio_row(what, rows, yardstick):
    ratios = [number(r["library / direct"]) for r in rows]
    lows, highs = zip(*(interval(r["95% interval"]) for r in rows))
    measured = "%s (intervals %.4f to %.4f)" % (span(ratios), min(lows), max(highs))
    return [what, bound(rows, "library ≤") + " × " + yardstick, measured, judged(rows)]


def extra_span(rows, unit):
    extras = [number(r["extra per unit"]) for r in rows]
    return "%s (%s ns a %s)" % (span([number(r["library / direct"]) for r in rows]),
                                span(extras, "%+.1f"), unit)


def rates(rows):
    library = [number(r["MiB/s library / direct / memcpy"].split("/")[0]) for r in rows]
    copy = [number(r["MiB/s library / direct / memcpy"].split("/")[2]) for r in rows]
    return "library %s MiB/s (memcpy %s)" % (span(library, "%.0f"), span(copy, "%.0f"))


def framed(rows):
    return [r for r in rows if r["case"].startswith(("send/", "receive/"))]


def host_rows(out):
    """The host's rows of the summary, by name."""
    rows = out.table("host", "case", "Side by side")
    by = lambda *prefixes: [r for r in rows if r["case"].startswith(prefixes)]
    opens = []
    for c in out.table("host", "comparison (library)", "Side by side"):
        label = re.sub(r"^open\+close, | / empty table$", "", c["comparison (library)"])
        opens.append("%.3f (%s)" % (number(c["ratio"]), label))
    return {
        "framed": ratio_row("Framed send/receive, host, 64 KiB to 64 MiB", framed(rows), "the hand loop"),
        "raw": ["Raw primitives, host", "report",
                "%s; port command %s" % (extra_span(by("usb/"), "call"), extra_span(by("port/write_command"), "call")),
                "-"],
        "loops": ["Port byte loop, host", "report", extra_span(by("port/write_data", "port/read_data"), "byte"), "-"],
        "opens": ["Open+close, host, 49 slots taken / empty table (library times)", "report", "; ".join(opens), "-"],
        "rates": ["Framed throughput, host", "against memcpy of the same bytes", rates(framed(rows)), "-"],
    }


def wine_rows(out):
    """The Wine rows of the summary, by name ("opens": a list of rows)."""
    rows = out.table("wine", "case", "Side by side")
    first = "comparison (the library's time per call, repetition by repetition)"
    opens = []
    for c in out.table("wine", first, "Side by side"):
        case = c[first].split(" / ")[0].split("/", 1)[1]
        low, high = interval(c["95% interval"])
        judged_by = target(c["target"])
        opens.append([
            "Open+close under Wine, %s / empty table (library times)" % OPEN_TABLES.get(case, case),
            "≤ %g" % judged_by[0] if judged_by else "report",
            "%s (%.4f - %.4f); the direct pair %s" % (c["median"], low, high,
                                                     c["the direct calls' times, the same way (not judged)"]),
            judged_by[1] if judged_by else "-"])
    return {
        "framed": ratio_row("Framed send/receive, ZEVRLINK.DLL under Wine, 64 KiB to 64 MiB", framed(rows),
                            "the hand loop"),
        "primitives": ratio_row("Raw primitives and port byte loop, under Wine",
                                [r for r in rows if r["case"].startswith(("usb/", "port/"))], "the direct request"),
        "opens": opens,
        "rates": ["Framed throughput, under Wine", "against memcpy of the same bytes", rates(framed(rows)), "-"],
    }


def instruction_rows(out):
    rows = out.table("instructions", "case")
    case = {r["case"]: r for r in rows}
    per = lambda name: number(case[name]["library instructions per unit"])
    chunks = [case["send"], case["receive"]]
    calls = [r for r in rows if r["case"].startswith("usb_")] + [case["port_write_command"]]
    usb = [per(r["case"]) for r in calls if r["case"].startswith("usb_")]
    hooks = out.table("hook-cost", "case")
    hook = [number(r["the hook per call"]) for r in hooks]
    wrappers = [r for r in out.table("wrapper-cost", "case") if r["budget"] != "-"]
    return [
        ["Library instructions per framed chunk", bound(chunks, "≤"),
         "%.1f (send), %.1f (receive)" % (per("send"), per("receive")), judged(chunks)],
        ["Library instructions per raw call", bound(calls, "≤"),
         "%s (USB), %.1f (port command)" % (span(usb, "%.1f"), per("port_write_command")), judged(calls)],
        ["Library instructions per port byte", "report",
         "%.1f (write), %.1f (read)" % (per("port_write_data"), per("port_read_data")), "-"],
        ["Library instructions per open and close", "report",
         "open %.1f (empty table), %.1f (49 slots taken); close %.1f" %
         (per("open_empty"), per("open_49_taken"), per("close")), "-"],
        ["The call recorder's hook while nobody traces, per call", bound(hooks, "≤ +", "budget").replace("+ ", "+"),
         "%s; the most, %+.1f: %s" % (span(hook, "%+.1f"), max(hook), ", ".join(
             r["case"] for r in hooks if number(r["the hook per call"]) == max(hook))),
         judged(hooks, target_column="budget")],
        ["zevrlink.hpp over the C call, a framed send", bound(wrappers, "≤ +", "budget").replace("+ ", "+"),
         ", ".join("%s (%s)" % (r["over the C call"], r["case"]) for r in wrappers),
         judged(wrappers, target_column="budget")],
    ]


def no_allocation_row(out):
    text = out.text("no-allocation")
    passed = re.search(r"^\[  PASSED  \] (\d+) tests?", text, re.M)
    failed = re.findall(r"^\[  FAILED  \] (NoAllocationTest\.\w+)", text, re.M)
    if not passed and not failed:
        raise Missing("bench-no-allocation.txt has no test results")
    count = int(passed.group(1)) if passed else 0
    measured = "NoAllocationTest: %d of %d cases pass" % (count, count + len(set(failed)))
    if failed:
        measured += " (failed: %s)" % ", ".join(sorted(set(failed)))
    return ["Heap allocations in any export after load", "none", measured, "missed" if failed else "met"]


def stack_row(out, wine):
    parts = [("host", "stack-host")] + ([("DLL", "stack-dll")] if wine else [])
    deepest, others, problems = [], [], []
    for name, part in parts:
        rows = out.table(part, "export")
        rows.sort(key=lambda r: -number(r["library stack, bytes"]))
        deepest.append("%s %s bytes (%s)" % (rows[0]["export"], rows[0]["library stack, bytes"], name))
        others.append("%s (%s)" % (rows[1]["library stack, bytes"], name))
        problems += re.findall(r"^no fixed figure: (.*)$", out.text(part), re.M)
    measured = "%s; every other export at most %s" % (", ".join(deepest), ", ".join(others))
    verdict = "no fixed figure: " + "; ".join(problems) if problems else "fixed"
    return ["Stack per call, deepest export", "fixed (every frame bounded, nothing recursive)", measured, verdict]


def shared_region_row(out):
    match = re.search(r"shared region: (\d+) bytes \((\d+) per channel slot\)", out.text("sizes"))
    if not match:
        raise Missing("bench-sizes.txt has no size of the shared region")
    return ["Shared region", "report", "%s bytes (%s a slot)" % match.groups(), "-"]


def tool_rows(out, facts, wine):
    host = out.table("cli-host", "Image")
    peaks = [number(r["Peak resident set"]) for r in host]
    measured = "host: %s MiB resident for %s to %s" % (span(peaks, "%.1f"), host[0]["Image"], host[-1]["Image"])
    rows = []
    if wine:
        comparison = out.table("cli", "comparison (repetition by repetition)")
        transfer, process = comparison[0], comparison[1]
        low, high = interval(transfer["95% interval"])
        rows.append([
            "zevrlink send of 256 MiB from a file, under Wine",
            bound([transfer], "its transfer ≤") + " × one ZEVORCommSendData from memory",
            "%s (%.4f - %.4f), the whole process %s; the image file on %s, written %s" %
            (transfer["median"], low, high, process["median"], facts.get("image_file_system", "?"),
             facts.get("image_written", "?").split(" (")[0]),
            judged([transfer], name="comparison (repetition by repetition)")])
        memory = out.table("cli", "Image")
        working = [number(r["Peak working set"]) for r in memory]
        private = [number(r["Peak private bytes"]) for r in memory]
        peaks += working + private
        measured = "Wine: %s MiB working set, %s MiB private, for %s; %s" % (
            span(working, "%.1f"), span(private, "%.1f"), " and ".join(r["Image"] for r in memory), measured)
    rows.append(["Peak memory of zevrlink, any image size", "under 32 MiB", measured,
                 "met" if max(peaks) < 32 else "missed"])
    return rows


def summary(out, facts, wine):
    host = host_rows(out)
    rows = [host["framed"]]
    if wine:
        wine_side = wine_rows(out)
        rows += [wine_side["framed"], wine_side["primitives"]] + wine_side["opens"]
    rows += [host["opens"], host["raw"], host["loops"]]
    rows += instruction_rows(out)
    rows += [no_allocation_row(out), stack_row(out, wine), shared_region_row(out), host["rates"]]
    if wine:
        rows.append(wine_side["rates"])
    rows += tool_rows(out, facts, wine)
    lines = ["| What | Target | Measured | Verdict |", "|---|---|---|---|"]
    lines += ["| %s |" % " | ".join(row) for row in rows]
    return "\n".join(lines)


# ---- the machine and run -------------------------------------------------------

def machine(facts):
    started, ended = facts["started"], facts.get("ended", "?")
    if facts["mode"] == "full":
        run = "%s: %s repetitions on the host" % (FULL_RUN, facts["host_reps"])
        if facts["wine"] == "1":
            run += ", %s under Wine, %s of the tool" % (facts["wine_reps"], facts["cli_reps"])
        else:
            run += ", no Wine (--no-wine)"
    else:
        run = "- Run: --quick, %s repetitions: a check that everything runs, not figures" % facts["host_reps"]
    changes = " (with local changes)" if facts.get("local_changes") == "yes" else ""
    memory = int(facts.get("memory_kib") or 0) / 2**20
    lines = [
        run,
        "- Time: %s to %s UTC" % (started, ended[11:] if ended[:10] == started[:10] else ended),
        "- Commit: %s%s" % (facts["commit"], changes),
        "- Machine: %s, %s CPUs online, %s usable by the run%s; %s; %.0f GiB memory" % (
            facts["cpu_model"], facts["cpus_online"], facts["cpus_usable"],
            " (under %s)" % facts["hypervisor"] if facts.get("hypervisor") else "",
            facts.get("caches", "").replace(";", ", "), memory),
        "- System: %s; return stack mitigation (spec_rstack_overflow): %s" % (
            facts["kernel"], facts["return_mitigation"]),
        "- Load average (1, 5, 15 minutes): %s at the start, %s at the end" % (
            facts["load_start"], facts.get("load_end", "?")),
        "- Timed runs pinned to CPU %s (under Wine the program, wineserver and the driver host together)" %
        facts["pinned_cpu"],
        "- Tools: %s (host); %s (DLL); %s; %s; Google Benchmark %s" % (
            facts.get("host_compiler", "?"), facts.get("dll_compiler", "-"), facts.get("wine_version", "-"),
            facts["valgrind_version"], facts["benchmark_version"]),
    ]
    if facts["wine"] == "1":
        lines.append("- The tool's image: 256 MiB, written %s, in %s (file system %s)" % (
            facts.get("image_written", "?"), facts.get("image_folder", "?"), facts.get("image_file_system", "?")))
    return "\n".join(lines)


# ---- the whole -----------------------------------------------------------------

def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = Outputs(sys.argv[1])
    try:
        facts = read_facts(sys.argv[1])
        wine = facts["wine"] == "1"
        sections = [
            (MACHINE, machine(facts)),
            (SUMMARY, summary(out, facts, wine)),
            (HOST, out.text("host", "Side by side")),
        ]
        if wine:
            sections.append((WINE, out.text("wine", "Side by side")))
        sections.append((INSTRUCTIONS, "\n\n".join([
            out.text("instructions"),
            "What the call recorder's hook costs a call while nobody traces: the library's instructions against\n"
            "the same tree with its switch compiled out",
            out.text("hook-cost"),
            "What zevrlink.hpp adds to a framed send: the same call from C and through zevr::Channel",
            out.text("wrapper-cost")])))
        stack = ["Host build (x86-64):", out.text("stack-host")]
        if wine:
            stack += ["ZEVRLINK.DLL (i686):", out.text("stack-dll")]
        stack.append(out.text("sizes") + "; the same layout in both builds.")
        sections.append((STACK, "\n\n".join(stack)))
        tool = ["Host build, a send of a sparse image of each size:", out.text("cli-host")]
        if wine:
            tool += ["Under Wine, the image file on %s, written %s:" % (
                facts.get("image_file_system", "?"), facts.get("image_written", "?")),
                out.text("cli", "Tool against one call")]
        sections.append((TOOL, "\n\n".join(tool)))
    except (Missing, KeyError, IndexError, ValueError, AttributeError) as problem:
        print("results: the run's outputs are not whole: %s: %s" % (type(problem).__name__, problem),
              file=sys.stderr)
        return 1
    print("\n\n".join("%s\n\n%s" % section for section in sections))
    return 0


if __name__ == "__main__":
    sys.exit(main())
