#!/usr/bin/env python3
"""Tests of the zevrlink command-line tool, host build.

Usage: cli_test.py PATH/zevrlink [unittest options]

The host program finds a simulated world (usbqa-0 with 16 MiB counted in
2-byte address units, usbqb-0, usbqc-0, the reserved usbqd-0, the port driver,
COM1 and COM2). Every test runs the program in its own shared region and
with its own directory of tool memory; it removes the directory afterwards
and checks that the program left nothing of the region behind.
"""
import json
import os
import pty
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import block_log

CLI = None
PIECE = 32 * 65534  # the tool's buffer: 32 chunks of unit sizes 0, 1 and 2


class CliCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zevr-cli-test.")
        os.mkdir(os.path.join(self.dir, "memory"))
        self.shared = "/zevr-cli-test-%d-%d" % (os.getpid(), id(self))
        self.env = dict(os.environ)
        self.env["ZEVR_SHARED_NAME"] = self.shared
        self.env["ZEVR_SIM_MEMORY_DIR"] = os.path.join(self.dir, "memory")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)
        # The last program out removes the region and its lock itself.
        left = [name for name in (self.shared, self.shared + ".lock")
                if os.path.exists("/dev/shm" + name)]
        self.assertEqual(left, [], "left in /dev/shm")

    def run_cli(self, *args, timeout=60):
        return subprocess.run([CLI, *args], env=self.env, capture_output=True, text=True,
                              timeout=timeout)

    def logged_run(self, *args, timeout=60):
        """Runs the program and returns its result and the blocks its tools saw."""
        log = self.path("blocks.log")
        self.env["ZEVR_SIM_BLOCK_LOG"] = log
        try:
            done = self.run_cli(*args, timeout=timeout)
        finally:
            del self.env["ZEVR_SIM_BLOCK_LOG"]
        with open(log) as file:
            return done, block_log.parse(file.read())

    def assertBlocks(self, log, calls, tool="usbqa-0"):
        problem = block_log.mismatch(log, tool, calls)
        self.assertIsNone(problem, problem)

    def json_of(self, *args):
        done = self.run_cli("--json", *args)
        try:
            return done, json.loads(done.stdout)
        except json.JSONDecodeError as error:
            self.fail("zevrlink %s printed no JSON object (%s): %r" % (args, error, done.stdout))

    def path(self, name):
        return os.path.join(self.dir, name)

    def write_random(self, name, size, seed):
        data = random.Random(seed).randbytes(size)
        with open(self.path(name), "wb") as file:
            file.write(data)
        return data

    def read(self, name):
        with open(self.path(name), "rb") as file:
            return file.read()


class ArgumentErrors(CliCase):
    CASES = [
        # arguments, words expected on stderr
        ([], "no command given"),
        (["send", "tovusb-0"], "missing ADDRESS and FILE"),
        (["receive"], "missing NAME, ADDRESS, LENGTH and FILE"),
        (["raw", "tovusb-0"], "missing one of write-command, write-data, read-data, read-status"),
        (["info", "extra", "more"], "too many arguments, from 'extra' on"),
        (["send", "tovusb-0", "0x1g", "file"], "ADDRESS: '0x1g' is not a number"),
        (["send", "tovusb-0", "-1", "file"], "ADDRESS: '-1' is not a number"),
        # One range per value, whatever is wrong with it.
        (["receive", "tovusb-0", "0", "4Q", "file"],
         "LENGTH: '4Q' is not a byte count from 0 to 4294967295, the most one block holds"),
        (["receive", "tovusb-0", "0", "5G", "file"],
         "LENGTH: '5G' is not a byte count from 0 to 4294967295, the most one block holds"),
        (["send", "tovusb-0", "0", "file", "--unit", "-1"], "--unit: '-1' is not a number from 0 to 65534"),
        (["send", "tovusb-0", "0", "file", "--unit", "65535"], "--unit: '65535' is not a number from 0 to 65534"),
        (["send", "tovusb-0", "0", "file", "--unit", "65536"], "--unit: '65536' is not a number from 0 to 65534"),
        (["probe", "--units", "256"], "--units: '256' is not a number from 0 to 255"),
        (["bench", "tovusb-0", "--size", "0"], "--size: '0' is not a byte count from 1 to 4294967295"),
        (["config", "serial-0", "--data-bits", "9"], "--data-bits: '9' is not a number from 5 to 8"),
        (["control", "serial-0", "--reply-length", "13"], "--reply-length: '13' is not a number from 0 to 12"),
        (["raw", "tovparallel", "write-data", "41", "--port", "0x10000"],
         "--port: '0x10000' is not a number from 0 to 65535"),
        (["raw", "tovparallel", "read-data", "1"], 'read-data on "tovparallel" needs --port ADDR'),
        (["raw", "tovusb-0", "read-data", "1", "--port", "0x378"],
         '--port applies only to write-data and read-data on "tovparallel"'),
        (["send", "tovusb-0", "0", "file", "--uint", "2"], "unknown option --uint (did you mean --unit?)"),
        (["raw", "tovusb-0", "read-dat", "1"], "'read-dat' is not a raw primitive (did you mean read-data?)"),
        (["probe", "--bogus"], "unknown option --bogus"),
        (["bench", "tovusb-0", "--size"], "--size needs a value"),
        (["config", "tovusb-0", "--baud", "9600"], "--baud does not apply to a usb channel"),
        (["config", "serial-0", "--usb-timeout", "1"], "--usb-timeout does not apply to a serial channel"),
        (["config", "serial-0", "--parity", "sometimes"], "--parity: 'sometimes' is not one of"),
        (["config", "tovparallel", "--port-settings", "0102"], "holds 21 bytes"),
        (["raw", "tovusb-0", "jump"], "'jump' is not a raw primitive"),
        (["raw", "tovusb-0", "write-data", "0g"], "BYTES: '0g' is not hex bytes"),
        (["raw", "tovusb-0", "write-data", "abc"], "BYTES: 'abc' is not hex bytes"),
        (["raw", "tovusb-0", "read-data"], "read-data needs one LENGTH"),
        (["raw", "tovusb-0", "write-command"], "write-command needs the bytes"),
        # The count read comes back as a signed 32-bit value.
        (["raw", "tovusb-0", "read-data", "2100M"],
         "LENGTH: '2100M' is not a byte count from 0 to 2147483647, the most one call can read"),
        (["raw", "tovusb-0", "read-status", "0x80000000"], "the most one call can read"),
        (["control", "tovusb-0", "--request", "x"],
         "--request: 'x' is not a number from -2147483648 to 2147483647"),
        (["-x", "info"], "unknown option -x"),
        (["--bogus", "info"], "unknown option --bogus"),
        (["--size", "4K", "info"], "unknown option --size"),
        (["info", "-u", "2"], "unknown option -u"),
        (["send", "tovusb-0", "0", "file", "-u"], "-u needs a value (N)"),
        (["--json=yes", "info"], "--json takes no value"),
        (["--"], "no command given"),
        (["-q"], "no command given"),
    ]

    def test_each_prints_the_reason_and_usage_and_exits_2(self):
        for args, words in self.CASES:
            with self.subTest(args=args):
                done = self.run_cli(*args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(words, done.stderr)
                self.assertIn("usage: zevrlink", done.stderr)
                self.assertEqual(done.stdout, "")

    def test_under_json_each_is_one_error_object_too(self):
        for args, words in self.CASES:
            with self.subTest(args=args):
                done = self.run_cli("--json", *args)
                self.assertEqual(done.returncode, 2, done.stderr)
                result = json.loads(done.stdout)
                self.assertFalse(result["ok"])
                self.assertIn(words, result["error"]["message"])
                self.assertIn(words, done.stderr)
                self.assertTrue(result["error"]["usage"].startswith("usage: zevrlink"), result)
        for args in [[], ["frob"], ["sned"]]:
            result = json.loads(self.run_cli("--json", *args).stdout)
            self.assertIsNone(result["command"])
            self.assertEqual(result["error"]["usage"], "usage: zevrlink [OPTIONS] COMMAND [ARGUMENTS]")
        done = self.run_cli("--json", "send", "tovusb-0")
        result = json.loads(done.stdout)
        self.assertEqual(result["command"], "send")
        self.assertEqual(result["error"]["usage"], "usage: zevrlink send NAME ADDRESS FILE [--unit N]")
        # --json after the fault counts too.
        self.assertIsNone(json.loads(self.run_cli("frob", "--json").stdout)["command"])

    def test_a_command_nobody_knows_gets_one_line_with_the_nearest(self):
        for args, words in [(["sned", "tovusb-0"], "unknown command 'sned' (did you mean send?)"),
                            (["recieve"], "unknown command 'recieve' (did you mean receive?)"),
                            (["--json", "stauts"], "unknown command 'stauts' (did you mean status?)"),
                            (["frob"], "unknown command 'frob'; ")]:
            with self.subTest(args=args):
                done = self.run_cli(*args)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stderr, "zevrlink: %s'zevrlink --help' lists the commands\n"
                                 % (words if words.endswith("; ") else words + "; "))
        self.assertNotIn("did you mean", self.run_cli("frob").stderr)

    def test_every_command_has_help(self):
        for command in ["info", "probe", "send", "receive", "raw", "control", "reset", "config",
                        "bench"]:
            with self.subTest(command=command):
                done = self.run_cli(command, "--help")
                self.assertEqual(done.returncode, 0)
                self.assertTrue(done.stdout.startswith("usage: zevrlink " + command), done.stdout)
                done, result = self.json_of(command, "--help")
                self.assertEqual((done.returncode, result["command"], result["ok"]),
                                 (0, command, True))
                self.assertEqual(result["help"], self.run_cli(command, "--help").stdout)
        done, result = self.json_of("--help")
        self.assertIsNone(result["command"])
        self.assertEqual(result["help"], self.run_cli("--help").stdout)


class OptionPlacement(CliCase):
    def test_short_and_long_options_before_or_after_the_command(self):
        for args in [["--json", "info"], ["info", "--json"], ["-j", "info"], ["info", "-j"],
                     ["-jq", "info"], ["info", "-qj"], ["-q", "--json", "info"]]:
            with self.subTest(args=args):
                done = self.run_cli(*args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(json.loads(done.stdout)["ok"])

    def test_a_command_option_in_any_spelling_and_place(self):
        self.write_random("image.bin", 70000, 4)
        image = self.path("image.bin")
        for args in [["send", "tovusb-0", "0", image, "--unit", "4"],
                     ["send", "tovusb-0", "0", image, "--unit=4"],
                     ["send", "-u", "4", "tovusb-0", "0", image],
                     ["send", "tovusb-0", "-u4", "0", image],
                     ["--unit", "4", "send", "tovusb-0", "0", image],
                     ["-ju4", "send", "tovusb-0", "0", image]]:
            with self.subTest(args=args):
                done, result = self.json_of(*args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(result["unitSize"], 4)
        # After "--" a word that looks like an option is an argument.
        done = self.run_cli("send", "tovusb-0", "0", "--", "--unit")
        self.assertEqual(done.returncode, 1)
        self.assertIn("cannot open --unit", done.stderr)

    def test_version_names_the_tool_and_the_library(self):
        for args in [["--version"], ["-V"], ["info", "--version"]]:
            with self.subTest(args=args):
                done = self.run_cli(*args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertRegex(done.stdout, r"^zevrlink \d+\.\d+")
                self.assertIn("ZEVRLINK.DLL, version 1.40.00 (222)", done.stdout)
        done, result = self.json_of("--version")
        self.assertEqual(result["identification"], "ZEVRLINK.DLL, version 1.40.00 (222)")
        self.assertTrue(result["ok"])

    def test_a_library_that_does_not_load_leaves_the_tools_version_and_says_why(self):
        # 193 is the system's "%1 is not a valid Win32 application.": its
        # insert is filled, never shown raw.
        self.env["ZEVR_SIM_LOAD_ERROR"] = "193"
        why = "system error 193: ZEVRLINK.DLL is not a valid Win32 application."
        done = self.run_cli("--version")
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stdout, r"^zevrlink \d+\.\d+[.\d]*\n$")
        self.assertIn(why, done.stderr)
        done, result = self.json_of("--version")
        self.assertEqual((result["ok"], result["tool"], result["identification"]), (False, "zevrlink", None))
        self.assertRegex(result["version"], r"^\d+\.\d+")
        for args in [["info"], ["config", "tovusb-0"]]:
            with self.subTest(args=args):
                done = self.run_cli(*args)
                self.assertEqual((done.returncode, done.stdout), (1, ""))
                self.assertIn(why, done.stderr)
                self.assertNotIn("%1", done.stderr)


class Transfers(CliCase):
    SIZE = 3 * 524272 + 1000  # over three progress pieces, ending inside a chunk

    def test_send_then_receive_in_separate_runs_gives_the_file_back(self):
        sent = self.write_random("image.bin", self.SIZE, 1)
        done = self.run_cli("send", "tovusb-0", "0x1000", self.path("image.bin"), "--unit", "2")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("sent %d bytes" % self.SIZE, done.stdout)
        done = self.run_cli("receive", "tovusb-0", "0x1000", str(self.SIZE), self.path("back.bin"),
                            "--unit", "2")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.read("back.bin"), sent)

    def test_pieces_for_the_progress_bar_land_where_one_call_would(self):
        # Sent in pieces, received in one call, and the other way round: any
        # error in the address advance between pieces moves data.
        for send_flags, receive_flags in [(["--progress"], []), ([], ["--progress"])]:
            with self.subTest(send=send_flags, receive=receive_flags):
                sent = self.write_random("image.bin", self.SIZE, len(send_flags))
                done = self.run_cli(*send_flags, "send", "tovusb-0", "0x2000",
                                    self.path("image.bin"), "--unit", "2")
                self.assertEqual(done.returncode, 0, done.stderr)
                done = self.run_cli(*receive_flags, "receive", "tovusb-0", "0x2000",
                                    str(self.SIZE), self.path("back.bin"), "--unit", "2")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.read("back.bin"), sent)

    def test_progress_bar_only_when_asked_for_or_on_a_terminal(self):
        self.write_random("image.bin", self.SIZE, 2)
        forced = self.run_cli("--progress", "send", "tovusb-0", "0", self.path("image.bin"))
        self.assertIn("100%", forced.stderr)
        self.assertIn("/s", forced.stderr)
        piped = self.run_cli("send", "tovusb-0", "0", self.path("image.bin"))
        self.assertEqual(piped.stderr, "")
        quiet = self.run_cli("--quiet", "--progress", "send", "tovusb-0", "0", self.path("image.bin"))
        self.assertEqual((quiet.returncode, quiet.stdout, quiet.stderr), (0, "", ""))

    def test_bench_verifies_what_comes_back(self):
        done, result = self.json_of("bench", "tovusb-0", "--size", "1M", "--unit", "2")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(result["identical"])
        self.assertEqual(result["send"]["bytes"], 1 << 20)
        self.assertEqual(result["receive"]["bytes"], 1 << 20)
        # 16 MiB in 2-byte units from 0x1000 runs past the tool's memory: the
        # tool refuses the last chunk, and the check must notice.
        done = self.run_cli("bench", "tovusb-0", "--size", "16M", "--unit", "2")
        self.assertEqual(done.returncode, 1)
        self.assertIn("came back different", done.stderr)

    def test_empty_block_moves_nothing_and_shows_no_status(self):
        open(self.path("empty.bin"), "wb").close()
        done, result = self.json_of("send", "tovusb-0", "0", self.path("empty.bin"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(result["bytes"], 0)
        self.assertNotIn("status", result)
        done = self.run_cli("receive", "tovusb-0", "0", "0", self.path("empty-back.bin"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.read("empty-back.bin"), b"")

    def test_receive_that_comes_back_short_writes_no_file_and_claims_no_success(self):
        # usbqb-0 has 1 MiB: a block past its end delivers nothing.
        done = self.run_cli("receive", "kalmusb-0", "0xff000", "8K", self.path("out.bin"))
        self.assertEqual(done.returncode, 1)
        self.assertIn("delivered 0 of 8192 bytes", done.stderr)
        self.assertEqual(done.stdout, "")
        self.assertFalse(os.path.exists(self.path("out.bin")))
        done, result = self.json_of("receive", "kalmusb-0", "0xff000", "8K", self.path("out.bin"))
        self.assertEqual((result["ok"], result["bytes"]), (False, 0))
        self.assertNotIn("bytesPerSecond", result)


class Streaming(CliCase):
    """A block of any size goes in pieces, yet the tool sees what one call sends."""

    SIZES = [1, 65533, 65534, 65535, 10 * 65534 + 5, PIECE, PIECE + 1, 2 * PIECE + 1000]

    def test_round_trip_and_blocks_as_one_call(self):
        for unit in [1, 2, 3]:
            for size in self.SIZES:
                with self.subTest(unit=unit, size=size):
                    sent = self.write_random("image.bin", size, size + unit)
                    done, log = self.logged_run("send", "tovusb-0", "0x100", self.path("image.bin"),
                                                "--unit", str(unit))
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertBlocks(log, [(block_log.SEND, size, 0x100, unit)])
                    done, log = self.logged_run("receive", "tovusb-0", "0x100", str(size),
                                                self.path("back.bin"), "--unit", str(unit))
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertBlocks(log, [(block_log.RECEIVE, size, 0x100, unit)])
                    if unit != 3:  # usbqa-0 counts 2 bytes per address: 3 overlaps chunks
                        self.assertEqual(self.read("back.bin"), sent)

    def test_multi_gigabyte_sparse_image_in_bounded_memory(self):
        # The largest block one call takes; the tool keeps 16 MiB and drops
        # the rest, but logs every command block.
        size = 0xFFFFFFFF
        with open(self.path("huge.bin"), "wb") as file:
            file.truncate(size)
        for args, calls in [
            (["send", "tovusb-0", "0", self.path("huge.bin"), "--unit", "1"],
             [(block_log.SEND, size, 0, 1)]),
            # A fixed address stays inside the tool's memory.
            (["receive", "tovusb-0", "0x1000", str(size), os.devnull, "--unit", "0"],
             [(block_log.RECEIVE, size, 0x1000, 0)]),
        ]:
            with self.subTest(command=args[0]):
                self.env["ZEVR_SIM_BLOCK_LOG"] = self.path("blocks.log")
                with open(self.path("out.json"), "w+") as out:
                    process = subprocess.Popen([CLI, "--json", *args], env=self.env, stdout=out)
                    _, status, usage = os.wait4(process.pid, 0)
                    process.returncode = os.waitstatus_to_exitcode(status)
                    out.seek(0)
                    result = json.load(out)
                del self.env["ZEVR_SIM_BLOCK_LOG"]
                self.assertEqual(process.returncode, 0)
                self.assertTrue(result["ok"], result)
                self.assertEqual(result["bytes"], size)
                with open(self.path("blocks.log")) as file:
                    self.assertBlocks(block_log.parse(file.read()), calls)
                # The image never sits in memory (ru_maxrss is in KiB).
                self.assertLess(usage.ru_maxrss, 128 * 1024)

    def test_addresses_near_the_end_of_the_target_space(self):
        self.write_random("two.bin", 2, 5)
        self.write_random("five.bin", 5, 6)
        for args, refused in [
            (["send", "tovusb-0", "0xffffffff", "one.bin"], False),
            (["send", "tovusb-0", "0xffffffff", "two.bin"], True),
            (["send", "tovusb-0", "0xfffffffe", "two.bin"], False),
            (["send", "tovusb-0", "0xfffffffe", "five.bin", "--unit", "2"], True),
            (["send", "tovusb-0", "0xfffffffd", "five.bin", "--unit", "2"], False),
            (["send", "tovusb-0", "0xffffffff", "five.bin", "--unit", "0"], False),
        ]:
            with self.subTest(args=args):
                with open(self.path("one.bin"), "wb") as file:
                    file.write(b"\x01")
                args = [*args[:3], self.path(args[3]), *args[4:]]
                done, log = self.logged_run(*args)
                count = log["usbqa-0"][0]
                if refused:
                    self.assertEqual(done.returncode, 1)
                    self.assertIn("past the last one, 0xffffffff; nothing was sent", done.stderr)
                    self.assertIn("cover target addresses " + args[2], done.stderr)
                    self.assertEqual(count, 0)
                else:
                    # The tool answers "bad address", which the library does not read.
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(count, 1)
        for args in [["receive", "tovusb-0", "0xffffffff", "2", self.path("x.bin")],
                     ["receive", "tovusb-0", "0xfffffff0", "4095M", self.path("x.bin"), "--unit", "2"],
                     ["bench", "tovusb-0", "--address", "0xffffffff", "--size", "2"]]:
            with self.subTest(args=args):
                done = self.run_cli(*args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn("past the last one, 0xffffffff", done.stderr)
                self.assertFalse(os.path.exists(self.path("x.bin")))
        done = self.run_cli("receive", "tovusb-0", "0", "5G", self.path("x.bin"))
        self.assertIn("is not a byte count from 0 to 4294967295, the most one block holds", done.stderr)

    def test_bench_explains_a_difference(self):
        for args, words in [
            (["--unit", "0", "--size", "1M"], ["first difference at byte 0 of 1048576, in chunk 0",
                                               "unit size 0 keeps the address fixed"]),
            # usbqa-0 counts 2 bytes per address; unit 3 moves 21844 per chunk.
            (["--unit", "3", "--size", "1M"], ["first difference at byte 43688 of 1048576",
                                               "moves the address on by 21844 (unit size 3)"]),
            (["--unit", "2", "--size", "16M"], ["the tool delivered 16711170 of 16777216 bytes",
                                               "runs past the end of the tool's memory"]),
        ]:
            with self.subTest(args=args):
                done, result = self.json_of("bench", "tovusb-0", *args)
                self.assertEqual(done.returncode, 1)
                self.assertFalse(result["identical"])
                for word in words:
                    self.assertIn(word, result["error"]["message"])
                    self.assertIn(word, done.stderr)
        done, result = self.json_of("bench", "tovusb-0", "--unit", "0", "--size", "65534")
        self.assertTrue(result["identical"], done.stderr)


class FileChecks(CliCase):
    """Files are opened and checked before the device is touched."""

    def test_unusable_files_stop_before_any_block(self):
        os.mkfifo(self.path("fifo"))
        os.mkdir(self.path("folder"))
        with open(self.path("five-gib.bin"), "wb") as file:
            file.truncate(5 << 30)
        with open(self.path("read-only.bin"), "wb") as file:
            file.write(b"keep")
        os.chmod(self.path("read-only.bin"), 0o444)
        for args, words in [
            (["send", "tovusb-0", "0", self.path("five-gib.bin"), "--unit", "2"],
             "five-gib.bin: 5368709120 bytes are more than one block can hold (4294967295 bytes); "
             "nothing was sent"),
            (["send", "tovusb-0", "0", self.path("missing.bin")],
             "cannot open %s: No such file or directory" % self.path("missing.bin")),
            (["send", "tovusb-0", "0", self.path("folder")], "Is a directory"),
            (["send", "tovusb-0", "0", self.path("fifo")], "is not a regular file"),
            (["receive", "tovusb-0", "0", "4K", self.path("nowhere/out.bin")],
             "cannot create %s: No such file or directory" % self.path("nowhere/out.bin")),
            (["receive", "tovusb-0", "0", "4K", self.path("folder")], "Is a directory"),
            # Read-only by its mode, even to a user whose open would pass.
            (["receive", "tovusb-0", "0", "4K", self.path("read-only.bin")],
             "cannot write %s: Permission denied; nothing was received" % self.path("read-only.bin")),
            (["receive", "tovusb-0", "0", "4K", "/proc/version"],
             "cannot write /proc/version: Permission denied"),
            # Writable, but nothing can be created beside it: the message names
            # what failed, the temporary.
            (["receive", "tovusb-0", "0", "4K", "/proc/self/comm"],
             "cannot replace /proc/self/comm: cannot create /proc/"),
        ]:
            with self.subTest(args=args):
                fifo_writer = None
                if args[-1].endswith("fifo"):
                    # A writer, so that opening the fifo does not wait.
                    fifo_writer = os.open(self.path("fifo"), os.O_RDWR)
                try:
                    done, log = self.logged_run(*args)
                finally:
                    if fifo_writer is not None:
                        os.close(fifo_writer)
                self.assertEqual(done.returncode, 1)
                self.assertIn(words, done.stderr)
                self.assertEqual(log["usbqa-0"][0], 0)
        self.assertEqual(self.read("read-only.bin"), b"keep")
        self.assertEqual(os.stat(self.path("read-only.bin")).st_mode & 0o777, 0o444)

    def test_write_failure_gives_the_reason(self):
        done = self.run_cli("receive", "tovusb-0", "0", "4K", "/dev/full")
        self.assertEqual(done.returncode, 1)
        self.assertIn("cannot write /dev/full: No space left on device", done.stderr)

    def test_short_receive_leaves_an_existing_file_as_it_was(self):
        with open(self.path("old.bin"), "wb") as file:
            file.write(b"old contents")
        # usbqb-0 has 1 MiB: from 0xff000 the block runs past its end.
        done = self.run_cli("receive", "kalmusb-0", "0xff000", "8K", self.path("old.bin"))
        self.assertEqual(done.returncode, 1)
        self.assertIn("delivered 0 of 8192 bytes", done.stderr)
        self.assertEqual(self.read("old.bin"), b"old contents")
        self.assertEqual(sorted(os.listdir(self.dir)), ["memory", "old.bin"])
        done = self.run_cli("receive", "kalmusb-0", "0", "8K", self.path("old.bin"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(len(self.read("old.bin")), 8192)
        # Through a link the file it names is written, and the link stays.
        os.symlink("old.bin", self.path("link.bin"))
        done = self.run_cli("receive", "kalmusb-0", "0", "4K", self.path("link.bin"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.islink(self.path("link.bin")))
        self.assertEqual(len(self.read("old.bin")), 4096)


class StandardStreams(CliCase):
    """"-" is standard input for send and standard output for receive."""

    def test_send_from_standard_input_and_receive_to_standard_output(self):
        sent = self.write_random("image.bin", 3 * 65534 + 7, 11)
        with open(self.path("image.bin"), "rb") as image:
            image.seek(7)  # read on from where it stands
            done = subprocess.run([CLI, "--json", "send", "tovusb-0", "0x100", "-", "--unit", "2"],
                                  env=self.env, stdin=image, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(json.loads(done.stdout)["bytes"], len(sent) - 7)
        done = subprocess.run([CLI, "receive", "tovusb-0", "0x100", str(len(sent) - 7), "-", "--unit", "2"],
                              env=self.env, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        # The data alone on stdout; the report on stderr.
        self.assertEqual(done.stdout, sent[7:])
        self.assertIn(b"received %d bytes" % (len(sent) - 7), done.stderr)

    def test_what_cannot_take_part_is_refused_before_the_device(self):
        pipe = subprocess.run([CLI, "send", "tovusb-0", "0", "-"], env=self.env, input=b"data",
                              capture_output=True, timeout=60)
        self.assertEqual(pipe.returncode, 1)
        self.assertIn(b"standard input is not a regular file: its size must be known", pipe.stderr)
        done = self.run_cli("--json", "receive", "tovusb-0", "0", "16", "-")
        self.assertEqual(done.returncode, 2)
        self.assertIn("the data goes to standard output, where --json prints too", done.stderr)
        main, other = pty.openpty()
        try:
            done = subprocess.run([CLI, "receive", "tovusb-0", "0", "16", "-"], env=self.env, stdout=other,
                                  stderr=subprocess.PIPE, timeout=60)
        finally:
            os.close(main)
            os.close(other)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"standard output is a terminal", done.stderr)


class Interrupts(CliCase):
    """Ctrl-C (or the terminal going away, or a request to end) in a transfer."""

    def interrupt(self, args, sig):
        """Runs the command and sends sig once its progress bar shows; its result and stderr."""
        process = subprocess.Popen([CLI, "--progress", "--json", *args], env=self.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        first = os.read(process.stderr.fileno(), 4096)  # the bar, drawn before the first piece
        process.send_signal(sig)
        out, err = process.communicate(timeout=60)
        return process.returncode, json.loads(out), (first + err).decode()

    def test_receive_stops_at_the_next_piece_and_leaves_the_old_file(self):
        with open(self.path("keep.bin"), "wb") as file:
            file.write(b"old contents")
        for sig in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]:
            with self.subTest(signal=sig.name):
                status, result, err = self.interrupt(
                    ["receive", "tovusb-0", "0x1000", "4294967295", self.path("keep.bin"), "--unit", "0"], sig)
                self.assertEqual(status, 130, err)
                self.assertEqual((result["ok"], result["interrupted"]), (False, True))
                self.assertLess(result["bytes"], 0xFFFFFFFF)
                self.assertEqual(result["bytes"] % PIECE, 0)  # at a piece's end
                # The bar's line is ended before the message.
                self.assertIn("\nzevrlink receive: interrupted after %d of 4294967295 bytes; nothing written to %s\n"
                              % (result["bytes"], self.path("keep.bin")), err)
                self.assertEqual(self.read("keep.bin"), b"old contents")
                self.assertEqual(sorted(os.listdir(self.dir)), ["keep.bin", "memory"])

    def test_send_and_bench_say_what_they_did(self):
        with open(self.path("huge.bin"), "wb") as file:
            file.truncate(0xFFFFFFFF)
        for args, words in [
            (["send", "tovusb-0", "0", self.path("huge.bin")], "; the rest of %s was not sent" % self.path("huge.bin")),
            (["bench", "tovusb-0", "--size", "4095M", "--unit", "0"], " bytes sent; nothing was received or checked"),
        ]:
            with self.subTest(command=args[0]):
                status, result, err = self.interrupt(args, signal.SIGINT)
                self.assertEqual(status, 130, err)
                self.assertTrue(result["interrupted"])
                self.assertRegex(err, r"\nzevrlink %s: interrupted after \d+ of \d+" % args[0])
                self.assertIn(words, err)
                self.assertIn("zevrlink %s: %s\n" % (args[0], result["error"]["message"]), err)


class Names(CliCase):
    def test_json_stays_valid_utf8_for_names_that_are_not(self):
        cases = [
            [b"send", b"tovusb-0", b"0", os.fsencode(self.path("caf\xe9")) + b"\xff.bin"],
            [b"config", b"tovusb-0\xff\xfe"],
            [b"send", b"caf\xc3\xa9-\xe9", b"0", os.fsencode(CLI)],
        ]
        for args in cases:
            with self.subTest(args=args):
                done = subprocess.run([CLI, b"--json", *args], env=self.env, capture_output=True,
                                      timeout=60)
                result = json.loads(done.stdout.decode("utf-8"))  # strict: fails on a bad byte
                text = json.dumps(result, ensure_ascii=False)
                self.assertIn("\ufffd", text)
        done = subprocess.run([CLI, b"--json", b"config", b"tovusb-0\xff"], env=self.env,
                              capture_output=True, timeout=60)
        self.assertEqual(json.loads(done.stdout.decode("utf-8"))["name"], "tovusb-0\ufffd")
        # Well-formed UTF-8 comes through as it is.
        done = subprocess.run([CLI, b"--json", b"config", "tovusb-0 café".encode()],
                              env=self.env, capture_output=True, timeout=60)
        self.assertEqual(json.loads(done.stdout.decode("utf-8"))["name"], "tovusb-0 café")


class DocsMatchHelp(CliCase):
    DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "cli.md")

    def test_every_help_text_is_in_the_docs_as_printed(self):
        with open(self.DOCS) as file:
            docs = file.read()
        commands = [["--help"]] + [[line.split()[0], "--help"]
                                   for line in self.run_cli("--help").stdout.split("Commands:\n")[1]
                                   .split("\n\n")[0].splitlines()]
        self.assertGreater(len(commands), 5)
        for args in commands:
            with self.subTest(args=args):
                heading = "### `zevrlink %s`\n\n```\n" % " ".join(args)
                self.assertIn(heading, docs)
                block = docs.split(heading, 1)[1].split("```\n", 1)[0]
                self.assertEqual(block, self.run_cli(*args).stdout)


class FailuresInWords(CliCase):
    def test_absent_device_names_the_result_and_the_system_error(self):
        done, result = self.json_of("send", "tovusb-1", "0", CLI)
        self.assertEqual(done.returncode, 1)
        self.assertFalse(result["ok"])
        self.assertEqual(result["error"]["result"], -4)
        self.assertEqual(result["error"]["name"], "ZEVR_ERR_OPEN")
        self.assertEqual(result["error"]["systemError"], 2)
        self.assertIn("-4 ZEVR_ERR_OPEN", done.stderr)
        self.assertIn("system error 2: The system cannot find the file specified.", done.stderr)

    def test_codes_without_a_system_error(self):
        cases = [
            (["reset", "serial-0"], -3, "ZEVR_ERR_NAME_OR_KIND"),
            (["control", "tovusb-0", "--request", "1"], -5, "ZEVR_ERR_NOT_OFFERED"),
            (["config", "wexusb-0"], -5, "ZEVR_ERR_NOT_OFFERED"),
            (["send", "wexusb-0", "0", CLI], -5, "ZEVR_ERR_NOT_OFFERED"),
            (["send", "no-such-name", "0", CLI], -3, "ZEVR_ERR_NAME_OR_KIND"),
        ]
        for args, code, name in cases:
            with self.subTest(args=args):
                done, result = self.json_of(*args)
                self.assertEqual(done.returncode, 1)
                self.assertEqual((result["error"]["result"], result["error"]["name"]), (code, name))
                self.assertNotIn("systemError", result["error"])
                self.assertIn("%d %s" % (code, name), done.stderr)

    def test_text_from_outside_prints_without_its_control_bytes(self):
        # A name with terminal escapes (set the title, clear the screen) and
        # a line break, as a file name and as a connection name.
        hostile = "\x1b]2;owned\x07\x1b[2J\n\x9bx"
        escaped = "\\x1b]2;owned\\x07\\x1b[2J\\x0a\\xc2\\x9bx"
        for args, words in [
            (["send", "tovusb-0", "0", self.path(hostile)], "cannot open %s: " % self.path(escaped)),
            (["reset", "tovusb-0" + hostile], "transport of tovusb-0%s reset" % escaped),
        ]:
            with self.subTest(args=args[0]):
                done = self.run_cli(*args)
                self.assertIn(words, done.stdout + done.stderr)
                for byte in "\x1b\x07\x9b":
                    self.assertNotIn(byte, done.stdout + done.stderr)
                self.assertEqual(len((done.stdout + done.stderr).splitlines()), 1)
        # The JSON message is the text as printed.
        done, result = self.json_of("send", "tovusb-0", "0", self.path(hostile))
        self.assertIn("cannot open %s: " % self.path(escaped), result["error"]["message"])


class Reports(CliCase):
    def test_probe_lists_the_simulated_world(self):
        done, result = self.json_of("probe", "--units", "1")
        self.assertEqual(done.returncode, 0, done.stderr)
        states = {entry["name"]: entry for entry in result["connections"]}
        self.assertEqual(len(states), 7 * 2 + 1)
        for name in ["serial-0", "serial-1", "tovusb-0", "rixusb-0", "kalmusb-0", "nepusb-0",
                     "wexusb-0", "tovparallel"]:
            self.assertEqual(states[name]["state"], "opened", name)
        for name in ["tovusb-1", "parallel-0", "wexusb-1"]:
            self.assertEqual(states[name]["state"], "absent", name)
            self.assertEqual((states[name]["result"], states[name]["systemError"]), (-4, 2))
        self.assertEqual(result["opened"], 8)
        # It closed what it opened: every device opens again.
        done = self.run_cli("config", "tovusb-0")
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_probe_without_the_shared_table_says_why(self):
        # Descriptors exhausted (ulimit -n 4): the one left goes to the
        # region's lock, none to the region; the first open answers -17 with
        # the mapping's error, and every other would too.
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        done = subprocess.run([CLI, "--json", "probe"], env=self.env, capture_output=True, text=True, timeout=60,
                              preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (4, hard)))
        self.assertEqual(done.returncode, 1, done.stderr)
        result = json.loads(done.stdout)
        self.assertEqual([(e["name"], e["result"], e["resultName"], e["systemError"]) for e in result["connections"]],
                         [("serial-0", -17, "ZEVR_ERR_NO_SHARED_TABLE", 4)])
        self.assertIn("-17 ZEVR_ERR_NO_SHARED_TABLE, the channel table shared by every program could not be used",
                      done.stderr)
        self.assertIn("system error 4: ", done.stderr)

    def test_usb_timeout_changed_and_read_back(self):
        done, result = self.json_of("config", "tovusb-0", "--usb-timeout", "250")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual((result["previousUsbTimeoutMs"], result["usbTimeoutMs"]), (5000, 250))
        # It lasts only while some program has the library loaded, as the
        # tool says: alone, the next program starts at the default again.
        done = self.run_cli("config", "tovusb-0", "--usb-timeout", "250")
        self.assertIn("USB time-out: 250 ms, for every USB channel of every program, but only while some "
                      "program has ZEVRLINK loaded: the next program to load it alone starts at 5000 ms",
                      done.stdout)
        done, result = self.json_of("config", "tovusb-0")
        self.assertEqual((result["usbTimeoutMs"], result["defaultUsbTimeoutMs"]), (5000, 5000))

    def test_serial_settings_changed_and_read_back(self):
        done, result = self.json_of("config", "serial-1", "--baud", "115200", "--parity", "even",
                                    "--stop-bits", "2", "--data-bits", "7",
                                    "--read-total-constant", "100")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(result["recordSize"], 72)
        self.assertEqual(result["line"]["baud"], 115200)
        self.assertEqual(result["line"]["parity"], "even")
        self.assertEqual(result["line"]["stopBits"], "2")
        self.assertEqual(result["line"]["dataBits"], 7)
        self.assertEqual(result["timeouts"]["readTotalConstant"], 100)

    def test_port_settings_written_and_read_back(self):
        data = bytes(range(1, 22)).hex()
        done, result = self.json_of("config", "tovparallel", "--port-settings", data)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(result["settings"]["status"], 0)
        self.assertEqual(result["settings"]["data"].replace(" ", ""), data)

    def test_control_status_bytes(self):
        done, result = self.json_of("control", "tovusb-0")
        self.assertEqual(done.returncode, 0, done.stderr)
        status = bytes.fromhex(result["status"])
        # The simulated tool answers with the block's type and sequence byte.
        self.assertEqual(len(status), 8)
        self.assertEqual(status[0], 2)
        self.assertEqual(status[1] & 0xC0, 0xC0)

    def test_every_command_prints_one_json_object(self):
        self.write_random("small.bin", 1000, 3)
        commands = [
            ["info"],
            ["probe", "--units", "0"],
            ["send", "tovusb-0", "0", self.path("small.bin")],
            ["receive", "tovusb-0", "0", "1000", self.path("small-back.bin")],
            ["raw", "tovusb-0", "read-status", "8"],
            ["raw", "tovparallel", "write-data", "41", "--port", "0x378"],
            ["control", "serial-0", "--request", "2"],
            ["reset", "tovusb-0"],
            ["config", "serial-0"],
            ["config", "tovparallel"],
            ["bench", "tovusb-0", "--size", "64K"],
        ]
        for args in commands:
            with self.subTest(args=args):
                done, result = self.json_of(*args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual((result["command"], result["ok"]), (args[0], True))
        self.assertEqual(self.read("small-back.bin"), self.read("small.bin"))
        done, result = self.json_of("info")
        self.assertEqual(result["identification"], "ZEVRLINK.DLL, version 1.40.00 (222)")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: cli_test.py PATH/zevrlink [unittest options]")
    CLI = os.path.abspath(sys.argv.pop(1))
    unittest.main()
