#!/usr/bin/env python3
"""zevrlink.exe with the real ZEVRLINK.DLL and the test driver under Wine.

Usage: wine_cli_test.py HARNESS DRIVER.sys zevrlink.exe zevrlink-demo-tool.exe BITS ctrl_event.exe PART

Each part of the session (PARTS, below) is a run of its own: one Wine prefix
(the harness's own) runs one batch file of steps; each step leaves its output,
errors and exit status in the work folder, and the checks run afterwards. The
steps: round trips of sizes around a chunk and a piece
with the command blocks the tool saw, a multi-gigabyte sparse image, addresses
near 0xffffffff, files checked before the device, names that arrive in UTF-16,
standard input and output as "-", usage errors with and without --json,
options in any place, --version and help under --json, transfers ended by
Ctrl-C (raised by ctrl_event.exe in a console of its own), a copy of the
program beside a DLL for another processor and beside none, and a saved trace
(CRLF, two programs of either bitness, a block of 2 GiB or more, records
missed and lost) made into a timeline.
"""
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

import block_log
import timeline_check

PIECE = 32 * 65534
SIZES = [0, 1, 65533, 65535, 10 * 65534 + 5, 2 * PIECE + 1000]
HUGE = (1 << 31) + 65535  # past what a signed 32-bit count holds
NAME = "tovusb-0caf\u00e9"  # a file of this name feeds the UTF-16 command line

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def winpath(path):
    return "Z:" + path.replace("/", "\\")


# The machine field of a PE header: x86 and x86-64.
MACHINES = {32: 0x014C, 64: 0x8664}


def other_processor_dll(dll, bits, into):
    """A copy of dll whose header names the other processor, as a DLL built for it does."""
    with open(dll, "rb") as file:
        image = bytearray(file.read())
    header = struct.unpack_from("<I", image, 0x3C)[0]
    assert image[header:header + 4] == b"PE\0\0"
    assert struct.unpack_from("<H", image, header + 4)[0] == MACHINES[bits]
    struct.pack_into("<H", image, header + 4, MACHINES[96 - bits])
    with open(into, "wb") as file:
        file.write(image)


class Session:
    def __init__(self, work, cli, tool, ctrl):
        self.work = work
        self.cli = '"%s"' % winpath(cli)
        self.tool = '"%s"' % winpath(tool)
        self.ctrl = '"%s"' % winpath(ctrl)
        # Inside the one argument ctrl_event.exe takes: no quotes of its own.
        assert " " not in cli
        self.bare_cli = winpath(cli)
        self.lines = ["@echo off", 'cd /d "%s"' % winpath(work)]

    def step(self, name, command):
        """A step: its stdout in NAME.out, stderr in NAME.err, status in NAME.rc."""
        self.lines.append('%s >%s.out 2>%s.err' % (command, name, name))
        # 9009: cmd could not start the program at all (seen once on a loaded
        # machine); that says nothing of the tool, so start it once more.
        self.lines.append('if errorlevel 9009 %s >%s.out 2>%s.err' % (command, name, name))
        self.lines.append("echo %%errorlevel%% >%s.rc" % name)

    def run(self, name, args):
        self.step(name, "%s %s" % (self.cli, args))

    def interrupted(self, name, args):
        """A step whose command gets Ctrl-C once its progress bar has drawn a few times."""
        self.step(name, '%s %s.err 400 "%s --progress %s"' % (self.ctrl, name, self.bare_cli, args))

    def setup(self):
        self.lines.append("%s setup" % self.tool)

    def blocks(self, name):
        self.lines.append("%s blocks >%s.log" % (self.tool, name))

    def write(self):
        with open(os.path.join(self.work, "session.bat"), "w", newline="\r\n") as file:
            file.write("\n".join(self.lines + ["exit /b 0"]) + "\n")


def put(work, name, data):
    with open(os.path.join(work, name), "wb") as file:
        file.write(data)


def build_transfers(s, work, cli, bits):
    for size in SIZES:
        with open(os.path.join(work, "image-%d.bin" % size), "wb") as file:
            file.write(random.Random(size).randbytes(size))
        s.setup()
        s.run("send-%d" % size, "--json send tovusb-0 0x100 image-%d.bin --unit 2" % size)
        s.run("receive-%d" % size, "-j receive -u 2 tovusb-0 0x100 %d back-%d.bin" % (size, size))
        s.blocks("round-%d" % size)
    streamed = "image-%d.bin" % SIZES[4]
    s.step("stdin-send", "%s --json send tovusb-0 0x100 - --unit 2 <%s" % (s.cli, streamed))
    s.run("stdout-receive", "receive tovusb-0 0x100 %d - --unit 2" % SIZES[4])
    s.run("progress", "--progress receive tovusb-0 0 %d progress.bin" % (PIECE + 1))


def make_huge(work):
    with open(os.path.join(work, "huge.bin"), "wb") as file:
        file.truncate(HUGE)


def build_huge_send(s, work, cli, bits):
    make_huge(work)
    s.setup()
    s.run("huge-send", "--json send tovusb-0 0 huge.bin --unit 2")
    s.blocks("huge-send")


def build_huge_receive(s, work, cli, bits):
    s.setup()
    s.run("huge-receive", "--json receive tovusb-0 0x1000 %d NUL --unit 0" % HUGE)
    s.blocks("huge-receive")


def build_commands(s, work, cli, bits):
    put(work, "two.bin", b"\x01\x02")
    s.setup()
    s.run("end-send", "--json send tovusb-0 0xffffffff two.bin")
    s.run("end-receive", "--json receive tovusb-0 0xffffffff 2 end.bin")
    s.run("missing", "send tovusb-0 0 missing.bin")
    s.run("nowhere", "receive tovusb-0 0 4K nowhere\\out.bin")
    put(work, "read-only.bin", b"keep")
    s.lines.append("attrib +r read-only.bin")
    s.run("read-only", "receive tovusb-0 0 4K read-only.bin --unit 2")
    s.step("read-only-after", "attrib read-only.bin")
    s.blocks("refused")

    open(os.path.join(work, NAME), "w").close()
    s.step("name-config", "for %%f in (tovusb-0caf*) do " + s.cli + " --json config %%f")
    s.step("name-missing",
           "for %%f in (tovusb-0caf*) do " + s.cli + ' --json send tovusb-0 0 "%%f.missing"')
    s.step("name-receive",
           "for %%f in (tovusb-0caf*) do " + s.cli + ' --json receive tovusb-0 0 16 "%%f.out"')
    s.run("absent", "--json send tovusb-9 0 two.bin")

    for i, args in enumerate(USAGE_CASES):
        s.run("usage-%d" % i, args)
        s.run("usage-json-%d" % i, "--json " + args)
    s.run("options-a", "-j info")
    s.run("options-b", "info -jq")
    s.run("version", "--version")
    s.run("version-json", "-V --json")
    s.run("bench-unit-0", "bench tovusb-0 --unit 0 --size 1M")
    s.run("help-send", "send --help")
    s.run("help-json", "--json --help")
    s.run("help-json-send", "--json send --help")
    with open(os.path.join(work, "saved.jsonl"), "w", encoding="utf-8", newline="\r\n") as file:
        file.write("".join(json.dumps(line) + "\n" for line in SAVED_TRACE))
    s.run("timeline-file", "timeline saved.jsonl saved.json")
    s.run("timeline-stdout", "timeline saved.jsonl")

    make_huge(work)
    put(work, "keep.bin", b"old contents")
    s.setup()
    s.interrupted("ctrl-c-receive", "--json receive tovusb-0 0x1000 4294967295 keep.bin --unit 0")
    s.interrupted("ctrl-c-send", "--json send tovusb-0 0 huge.bin --unit 2")
    s.interrupted("ctrl-c-bench", "--json bench tovusb-0 --size 4095M --unit 0")

    # The program beside a DLL for the other processor, and beside none.
    for folder in ("other-cpu", "no-dll"):
        os.mkdir(os.path.join(work, folder))
        shutil.copy(cli, os.path.join(work, folder, "zevrlink.exe"))
    other_processor_dll(os.path.join(os.path.dirname(cli), "ZEVRLINK.DLL"), bits,
                        os.path.join(work, "other-cpu", "ZEVRLINK.DLL"))
    for folder in ("other-cpu", "no-dll"):
        program = '"%s"' % winpath(os.path.join(work, folder, "zevrlink.exe"))
        s.step(folder + "-version", program + " --version")
        s.step(folder + "-info", program + " --json info")


def saved_line(end_ns, duration_ns, **members):
    start_us = (end_ns - duration_ns) // 1000
    clock = "%02d:%02d:%02d.%06d" % (start_us // 3600000000 % 24, start_us // 60000000 % 60,
                                    start_us // 1000000 % 60, start_us % 1000000)
    return dict(time=clock, **members, durationUs=duration_ns / 1000, endNs=end_ns, durationNs=duration_ns)


BIG = (1 << 31) + 65535  # its count reads as a negative result
SAVED_TRACE = [
    saved_line(1798990828048507964, 56500, pid=100, tid=101, bits=32, call="ZEVORCommOpen", channel=0,
               name=NAME, result=0, errorOut=0, program="frontend.exe"),
    saved_line(1798990830048507000, 1999000001, pid=100, tid=102, bits=32, call="ZEVORCommSendData", channel=0,
               length=BIG, address=0, unit=2, result=BIG - (1 << 32), resultName="ZEVR_UNKNOWN", errorOut=0,
               program="frontend.exe", missedBefore=3),
    saved_line(1798990829000000000, 1234, pid=200, tid=201, bits=64, call="ZEVORCommReceiveData", channel=1,
               length=4096, address=4096, unit=1, result=4096, errorOut=0, program="", lostBefore=1),
    saved_line(1798990831000000000, 999, pid=200, tid=201, bits=64, call="ZEVORCommOpen", name="tovusb-9",
               result=-4, resultName="ZEVR_ERR_OPEN", errorOut=2, program="probe.exe"),
    {"command": "trace", "ok": True, "records": 4, "missed": 5, "lost": 1, "unfinished": 1, "lapses": 0,
     "endNs": 1798990832000000000},
]


USAGE_CASES = ["send tovusb-0", "sned", "-x info", "receive tovusb-0 0 5G out.bin",
               # More than one call can report it read: refused before any
               # allocation, by both builds alike.
               "raw tovusb-0 read-data 2100M", "raw tovusb-0 read-status 4095M"]
USAGE_WORDS = ["missing ADDRESS and FILE", "unknown command 'sned' (did you mean send?)",
               "unknown option -x", "is not a byte count from 0 to 4294967295",
               "is not a byte count from 0 to 2147483647, the most one call can read",
               "the most one call can read"]


def result(work, name):
    def read(suffix, mode="r"):
        try:
            with open(os.path.join(work, name + suffix), mode) as file:
                return file.read()
        except FileNotFoundError:
            return None
    rc = read(".rc")
    out = read(".out", "rb") or b""
    return (int(rc) if rc and rc.strip().lstrip("-").isdigit() else None,
            out.decode("utf-8", "replace"), read(".err") or "")


def raw(work, name, suffix):
    with open(os.path.join(work, name + suffix), "rb") as file:
        return file.read()


def json_of(work, name):
    _, out, _ = result(work, name)
    try:
        return json.loads(out)
    except ValueError as error:
        failures.append("%s: no JSON (%s): %r" % (name, error, out[:200]))
        return {}


def blocks_of(work, name):
    with open(os.path.join(work, name + ".log")) as file:
        return block_log.parse(file.read())


def check_transfers(work, bits):
    for size in SIZES:
        sent = json_of(work, "send-%d" % size)
        check(sent.get("ok") and sent.get("bytes") == size, "send of %d bytes: %r" % (size, sent))
        got = json_of(work, "receive-%d" % size)
        check(got.get("ok") and got.get("bytes") == size, "receive of %d bytes: %r" % (size, got))
        with open(os.path.join(work, "image-%d.bin" % size), "rb") as a:
            back = os.path.join(work, "back-%d.bin" % size)
            check(os.path.exists(back) and open(back, "rb").read() == a.read(),
                  "%d bytes came back different" % size)
        problem = block_log.mismatch(blocks_of(work, "round-%d" % size), "usbqa-0",
                                     [(block_log.SEND, size, 0x100, 2),
                                      (block_log.RECEIVE, size, 0x100, 2)])
        check(problem is None, "blocks of %d bytes: %s" % (size, problem))

    rc, _, err = result(work, "progress")
    check(rc == 0 and "100%" in err, "no progress bar: %s" % err)

    streamed = SIZES[4]
    done = json_of(work, "stdin-send")
    check(done.get("ok") and done.get("bytes") == streamed, "send from standard input: %r" % done)
    rc, _, err = result(work, "stdout-receive")
    with open(os.path.join(work, "image-%d.bin" % streamed), "rb") as file:
        check(rc == 0 and raw(work, "stdout-receive", ".out") == file.read() and "received" in err,
              "receive to standard output: %s %r" % (rc, err))


def check_huge(work, name, kind, address, unit):
    done = json_of(work, name)
    check(done.get("ok") and done.get("bytes") == HUGE, "%s: %r" % (name, done))
    problem = block_log.mismatch(blocks_of(work, name), "usbqa-0", [(kind, HUGE, address, unit)])
    check(problem is None, "%s: %s" % (name, problem))


def check_huge_send(work, bits):
    check_huge(work, "huge-send", block_log.SEND, 0, 2)


def check_huge_receive(work, bits):
    check_huge(work, "huge-receive", block_log.RECEIVE, 0x1000, 0)


def check_commands(work, bits):
    rc, _, err = result(work, "end-send")
    check(rc == 1 and "past the last one, 0xffffffff; nothing was sent" in err, "end-send: %s" % err)
    rc, _, err = result(work, "end-receive")
    check(rc == 2 and "past the last one" in json_of(work, "end-receive").get("error", {}).get(
        "message", ""), "end-receive: %s" % err)
    rc, _, err = result(work, "missing")
    check(rc == 1 and "cannot open missing.bin: " in err and "nothing was sent" in err,
          "missing: %s" % err)
    rc, _, err = result(work, "nowhere")
    check(rc == 1 and "cannot create nowhere\\out.bin: " in err and ".;" not in err,
          "nowhere: %s" % err)
    rc, _, err = result(work, "read-only")
    check(rc == 1 and "cannot write read-only.bin: " in err and
          "; nothing was received" in err and ".;" not in err, "read-only: %s" % err)
    with open(os.path.join(work, "read-only.bin"), "rb") as file:
        check(file.read() == b"keep", "a read-only file was replaced")
    _, out, _ = result(work, "read-only-after")
    check("R" in out.split()[:-1], "the read-only mark was lost: %r" % out)
    check(blocks_of(work, "refused")["usbqa-0"][0] == 0, "a refused transfer sent blocks")

    check(json_of(work, "name-config").get("name") == NAME, "a UTF-16 name did not come through")
    message = json_of(work, "name-missing").get("error", {}).get("message", "")
    check(NAME + ".missing" in message, "a UTF-16 file name in an error: %r" % message)
    check(json_of(work, "name-receive").get("ok") and os.path.exists(
        os.path.join(work, NAME + ".out")), "a UTF-16 file name was not created as such")
    error = json_of(work, "absent").get("error", {})
    check(error.get("result") == -4 and error.get("systemError") == 2 and
          error.get("systemErrorText") not in (None, "", "unknown system error"),
          "absent device: %r" % error)
    for name, command, words in [
            ("ctrl-c-receive", "receive", "nothing written to keep.bin"),
            ("ctrl-c-send", "send", "the rest of huge.bin was not sent"),
            ("ctrl-c-bench", "bench", "sent; nothing was received or checked")]:
        rc, _, _ = result(work, name)
        done = json_of(work, name)
        err = raw(work, name, ".err").decode("utf-8", "replace")
        lines = err.replace("\r\n", "\n")
        check(rc == 130 and done.get("ok") is False and done.get("interrupted") is True and
              "zevrlink %s: interrupted after " % command in lines and words in lines,
              "%s: %s %r %r" % (name, rc, done, err[-300:]))
        # The bar's line ended before the message.
        check("\nzevrlink %s: interrupted" % command in lines, "%s: the bar's line was left open" % name)
    with open(os.path.join(work, "keep.bin"), "rb") as file:
        check(file.read() == b"old contents", "an interrupted receive changed its file")
    left = [name for name in os.listdir(work) if ".part-" in name]
    check(left == [], "an interrupted receive left %s" % left)

    own, other = {32: ("x86", "x86-64"), 64: ("x86-64", "x86")}[bits]
    for folder, words in [
            ("other-cpu", "other-cpu\\ZEVRLINK.DLL: the DLL is for another processor (%s; this program is "
                          "for %s) (system error 193: " % (other, own)),
            ("no-dll", "cannot load ZEVRLINK.DLL: there is none beside this program (in %s) "
                       % winpath(os.path.join(work, "no-dll")))]:
        rc, out, err = result(work, folder + "-version")
        check(rc == 1 and out.startswith("zevrlink ") and words in err and "%1" not in out + err,
              "%s --version: %s %r %r" % (folder, rc, out, err))
        rc, out, err = result(work, folder + "-info")
        message = json_of(work, folder + "-info").get("error", {}).get("message", "")
        check(rc == 1 and words in message and words in err and "%1" not in out + err,
              "%s info: %s %r" % (folder, rc, err))

    for i, words in enumerate(USAGE_WORDS):
        rc, out, err = result(work, "usage-%d" % i)
        # A command nobody knows gets one line, not the whole help.
        one_line = USAGE_CASES[i] == "sned"
        check(rc == 2 and words in err and ("usage: zevrlink" in err) != one_line and out == "" and
              (not one_line or err.count("\n") == 1), "usage error %r: %s %r" % (USAGE_CASES[i], rc, err))
        rc, _, err = result(work, "usage-json-%d" % i)
        done = json_of(work, "usage-json-%d" % i)
        error = done.get("error", {})
        check(rc == 2 and done.get("ok") is False and words in error.get("message", "") and
              error.get("usage", "").startswith("usage: zevrlink"),
              "usage error under --json %r: %r" % (USAGE_CASES[i], done))
    check(json_of(work, "options-a").get("ok"), "-j before the command")
    check(json_of(work, "options-b").get("ok"), "-jq after the command")
    rc, out, _ = result(work, "version")
    check(rc == 0 and out.startswith("zevrlink ") and "ZEVRLINK.DLL, version" in out,
          "--version: %r" % out)
    check("ZEVRLINK.DLL" in json_of(work, "version-json").get("identification", ""), "-V --json")
    rc, _, err = result(work, "bench-unit-0")
    check(rc == 1 and "unit size 0 keeps the address fixed" in err, "bench --unit 0: %s" % err)
    _, text, _ = result(work, "help-send")
    help_send = json_of(work, "help-json-send")
    check(text.startswith("usage: zevrlink send") and help_send.get("command") == "send" and
          help_send.get("help") == text.replace("\r\n", "\n"), "--json send --help: %r" % help_send)
    rc, text, err = result(work, "timeline-file")
    check(rc == 0 and "timeline of 4 calls of 2 processes written to saved.json" in text, "timeline: %s" % err)
    try:
        with open(os.path.join(work, "saved.json"), encoding="utf-8") as file:
            timeline = file.read()
    except OSError as error:
        timeline = "%s" % error
    for problem in timeline_check.problems(timeline, SAVED_TRACE):
        failures.append("timeline: " + problem)
    rc, text, _ = result(work, "timeline-stdout")
    check(rc == 0 and text.replace("\r\n", "\n") == timeline, "timeline to stdout: %r" % text[:200])
    overview = json_of(work, "help-json")
    check(overview.get("ok") and overview.get("command", "") is None and
          overview.get("help", "").startswith("usage: zevrlink [OPTIONS]"), "--json --help")


# The parts of the session, each a ctest test of its own, so that they run at
# the same time: (steps written into the batch file, checks run afterwards).
# Each 2 GiB transfer takes most of a minute under Wine, so each has a part.
PARTS = {
    "transfers": (build_transfers, check_transfers),
    "huge-send": (build_huge_send, check_huge_send),
    "huge-receive": (build_huge_receive, check_huge_receive),
    "commands": (build_commands, check_commands),
}
USAGE = ("usage: wine_cli_test.py HARNESS DRIVER.sys zevrlink.exe zevrlink-demo-tool.exe BITS ctrl_event.exe "
         "PART (%s)" % "|".join(PARTS))


def main():
    if len(sys.argv) != 8 or sys.argv[7] not in PARTS:
        sys.exit(USAGE)
    harness, driver, cli, tool, bits, ctrl, part = sys.argv[1:]
    build_part, check_part = PARTS[part]
    work = tempfile.mkdtemp(prefix="zevr-cli-wine.")
    try:
        session = Session(work, cli, tool, ctrl)
        build_part(session, work, cli, int(bits))
        session.write()
        done = subprocess.run(["sh", harness, "--timeout", "800", "--driver", driver,
                               os.path.join(work, "session.bat")])
        check(done.returncode == 0, "the session under Wine stopped with status %d" % done.returncode)
        check_part(work, int(bits))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("wine_cli_test: FAILED: " + failure, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("wine_cli_test: %s passed (%s-bit)" % (part, bits))


if __name__ == "__main__":
    main()
