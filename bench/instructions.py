#!/usr/bin/env python3
"""The library's own instructions per unit of work, counted by callgrind.

    instructions.py PROBE [CASE ...]
    instructions.py --hook-cost PROBE PROBE_COMPILED_OUT [CASE ...]
    instructions.py --wrapper-cost PROBE

For each case, runs `PROBE CASE` once to learn the export and the units of
work, then again under callgrind collecting only inside that export
(--toggle-collect). The export's inclusive cost minus the inclusive cost of
every platform function it called (the stand-in kernel and the simulated
devices behind it) is the library's share; divided by the units it gives the
figure. C library routines the library itself calls (memset, strncmp, sscanf)
count as the library's.

With --hook-cost, the second probe is a build with the call recorder's switch
compiled out (ZEVR_RECORDER_COMPILED_OUT); the table gives what the hook
costs a call while nobody traces: the difference of the two builds' library
counts, against a budget of HOOK_BUDGET instructions. (Not of their whole
counts: what the stand-in does below an open depends on what earlier runs
left in the system, by a hundred instructions an open with 49 slots taken.)

With --wrapper-cost, the table gives what zevrlink.hpp adds to a framed send:
the same send made from C and through zevr::Channel::send in its throwing
and its error_code form, each collected in a function of the probe's own
with its caller's share (arguments, the test of the result), against a
budget of WRAPPER_BUDGET instructions a call.
"""
import os
import re
import subprocess
import sys
import tempfile

CASES = [
    # case, calls, target per unit (0: none)
    ("send", 40, 300),
    ("receive", 40, 300),
    ("usb_write_command", 2000, 100),
    ("usb_write_data", 2000, 100),
    ("usb_read_data", 2000, 100),
    ("usb_read_status", 2000, 100),
    ("port_write_command", 2000, 100),
    ("port_write_data", 200, 0),
    ("port_read_data", 200, 0),
    ("open_empty", 500, 0),
    ("open_49_taken", 500, 0),
    ("close", 500, 0),
]

# The functions of src/platform/platform.h: everything below them is the
# platform's, not the library's.
PLATFORM_FUNCTIONS = {
    "create_file", "close_handle", "read_file", "write_file", "device_io_control",
    "escape_comm_function", "purge_comm", "clear_comm_error", "get_comm_timeouts",
    "set_comm_timeouts", "get_comm_properties", "get_comm_config", "set_comm_config",
    "load_library", "get_port_entry", "free_library", "last_error", "get_version",
    "map_shared_region", "unmap_shared_region", "current_process", "process_alive",
    "yield_briefly",
}

LINE = re.compile(r"^\s*([\d,]+)\s+(?:\([^)]*\)\s+)?(.*?):(.*?)(?: \[.*\])?$")


def inclusive_costs(out_file):
    # Run away from the sources: where their relative names resolve,
    # callgrind_annotate lists some functions twice.
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", "--auto=no", out_file],
                          check=True, capture_output=True, text=True, cwd=os.path.dirname(out_file)).stdout
    total = None
    functions = {}
    for line in text.splitlines():
        if line.strip().endswith("PROGRAM TOTALS"):
            total = int(line.split()[0].replace(",", ""))
            continue
        match = LINE.match(line)
        if match:
            # A function is listed once per source file it has lines from (its
            # inlined parts). The entry of its own file already includes what
            # the inlined parts cost, calls and all: adding them up counted the
            # inline stand-in kernel twice (more than the export's total), so
            # the largest entry is the function's cost.
            cost = int(match.group(1).replace(",", ""))
            name = match.group(3)
            functions[name] = max(functions.get(name, 0), cost)
    return total, functions


def platform_share(functions):
    share = 0
    for name, cost in functions.items():
        m = re.match(r"zevr::platform::(\w+)\(", name)
        if m and m.group(1) in PLATFORM_FUNCTIONS:
            share += cost
    return share


def measure(probe, case, calls, work):
    plain = subprocess.run([probe, case, str(calls)], check=True, capture_output=True, text=True).stdout.split()
    export, units, unit = plain[0], int(plain[1]), plain[2]
    out_file = os.path.join(work, case + ".callgrind")
    env = dict(os.environ, LD_BIND_NOW="1")  # no lazy symbol binding inside the measured calls
    subprocess.run(["valgrind", "--tool=callgrind", "--toggle-collect=" + export,
                    "--callgrind-out-file=" + out_file, probe, case, str(calls)],
                   check=True, capture_output=True, env=env)
    total, functions = inclusive_costs(out_file)
    platform = platform_share(functions)
    return export, units, unit, total, platform


HOOK_BUDGET = 5

# The C caller first: the others are measured against it.
WRAPPER_CASES = [("c_send", 40), ("cpp_send", 40), ("cpp_send_ec", 40)]
WRAPPER_BUDGET = 8


def selected(wanted):
    return [case for case in CASES if not wanted or case[0] in wanted]


def hook_cost(probe, probe_compiled_out, wanted):
    print("| case | export | switch compiled out | with the hook | the hook per call | budget |")
    print("|---|---|---|---|---|---|")
    missed = False
    with tempfile.TemporaryDirectory() as work:
        for case, calls, _ in selected(wanted):
            export, units, unit, total, platform = measure(probe, case, calls, work)
            _, _, _, total_out, platform_out = measure(probe_compiled_out, case, calls, work)
            per_call = ((total - platform) - (total_out - platform_out)) / calls
            met = per_call <= HOOK_BUDGET
            missed = missed or not met
            print("| %s | %s | %.1f per %s | %.1f per %s | %+.1f | <= +%d %s |" %
                  (case, export, (total_out - platform_out) / units, unit, (total - platform) / units, unit,
                   per_call, HOOK_BUDGET, "met" if met else "MISSED"))
    return 1 if missed else 0


def wrapper_cost(probe):
    print("| case | probe function | instructions per call | over the C call | budget |")
    print("|---|---|---|---|---|")
    missed = False
    baseline = None
    with tempfile.TemporaryDirectory() as work:
        for case, calls in WRAPPER_CASES:
            function, units, _, total, platform = measure(probe, case, calls, work)
            per_call = (total - platform) / units
            if baseline is None:
                baseline = per_call
                print("| %s | %s | %.1f | - | - |" % (case, function, per_call))
                continue
            over = per_call - baseline
            met = over <= WRAPPER_BUDGET
            missed = missed or not met
            print("| %s | %s | %.1f | %+.1f | <= +%d %s |" %
                  (case, function, per_call, over, WRAPPER_BUDGET, "met" if met else "MISSED"))
    return 1 if missed else 0


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if sys.argv[1] == "--hook-cost":
        if len(sys.argv) < 4:
            print(__doc__, file=sys.stderr)
            return 2
        return hook_cost(sys.argv[2], sys.argv[3], set(sys.argv[4:]))
    if sys.argv[1] == "--wrapper-cost":
        if len(sys.argv) != 3:
            print(__doc__, file=sys.stderr)
            return 2
        return wrapper_cost(sys.argv[2])
    probe = sys.argv[1]
    wanted = set(sys.argv[2:])
    print("| case | export | units | library instructions per unit | target | platform instructions per unit |")
    print("|---|---|---|---|---|---|")
    missed = False
    with tempfile.TemporaryDirectory() as work:
        for case, calls, target in selected(wanted):
            export, units, unit, total, platform = measure(probe, case, calls, work)
            library = (total - platform) / units
            verdict = "-"
            if target:
                met = library <= target
                missed = missed or not met
                verdict = "<= %d %s" % (target, "met" if met else "MISSED")
            print("| %s | %s | %d %ss | %.1f per %s | %s | %.0f |" %
                  (case, export, units, unit, library, unit, verdict, platform / units))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
