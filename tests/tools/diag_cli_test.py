#!/usr/bin/env python3
"""zevrlink status and trace, host build: other programs of the library seen
from a second one.

Usage: diag_cli_test.py PATH/zevrlink PATH/zevr_open_child [unittest options]

zevr_open_child opens the names it is given (over its own simulated usbqa-0,
COM1 and port driver), prints "opened <result> <error>..." and holds them until
its input ends. Every test runs in a shared region of its own and removes it.
The timelines of trace --timeline and zevrlink timeline are checked with
timeline_check.py against the JSON lines of the same trace.
"""
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import timeline_check

CLI = None
CHILD = None

# Cuts the region (argv[1]) to nothing and back to its size (argv[2]) until
# its input ends.
CUTTER = """
import os, sys, threading
fd = os.open(sys.argv[1], os.O_RDWR)
size = int(sys.argv[2])
done = threading.Event()
threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
print("cutting", flush=True)
while not done.is_set():
    for _ in range(1000):
        os.ftruncate(fd, 0)
        os.ftruncate(fd, size)
"""


class DiagCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zevr-diag-test.")
        self.shared = "/zevr-diag-test-%d-%d" % (os.getpid(), id(self))
        self.env = dict(os.environ, ZEVR_SHARED_NAME=self.shared)
        self.env.pop("ZEVR_SIM_MEMORY_DIR", None)
        self.started = []

    def tearDown(self):
        for process in self.started:
            if process.poll() is None:
                process.kill()
            process.wait(timeout=10)
            for stream in (process.stdin, process.stdout, process.stderr):
                if stream:
                    stream.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        for name in (self.shared, self.shared + ".lock"):
            try:
                os.unlink("/dev/shm" + name)
            except FileNotFoundError:
                pass

    def run_cli(self, *args):
        return subprocess.run([CLI, *args], env=self.env, capture_output=True, text=True, timeout=60)

    def start(self, argv, **kwargs):
        process = subprocess.Popen(argv, env=self.env, text=True, **kwargs)
        self.started.append(process)
        return process

    def hold(self, *names, program=None):
        """A child holding the names; returns it once it has opened them."""
        child = self.start([program or CHILD, *names], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        words = child.stdout.readline().split()
        self.assertEqual(words[0], "opened")
        results = [int(w) for w in words[1::2]]
        self.assertTrue(all(r >= 0 for r in results), words)
        return child, results

    def kill_unreaped(self, process):
        """Kills process and waits until it is a zombie, which its parent (this test) has not reaped."""
        os.kill(process.pid, signal.SIGKILL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open("/proc/%d/stat" % process.pid) as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return
            time.sleep(0.01)
        self.fail("process %d did not end" % process.pid)

    def start_tracer(self, *args):
        tracer = self.start([CLI, "--json", "trace", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertIn("tracing", tracer.stderr.readline())
        return tracer

    def wait_for_tracer(self, pid):
        """Reads status until the tracer it names is pid (0: nobody traces); returns its reading."""
        deadline = time.monotonic() + 20
        while True:
            tracing = json.loads(self.run_cli("--json", "status").stdout)["tracer"]
            if tracing["pid"] == pid:
                return tracing
            self.assertLess(time.monotonic(), deadline, "the tracer stayed %r, not %d" % (tracing, pid))
            time.sleep(0.02)

    def wait_for_words(self, stream, words):
        """Reads lines of stream until one holds words."""
        while True:
            line = stream.readline()
            self.assertTrue(line, "the stream ended before %r" % words)
            if words in line:
                return line

    def records_of(self, tracer):
        out, _ = tracer.communicate(timeout=30)
        lines = [json.loads(line) for line in out.splitlines()]
        self.assertEqual(tracer.returncode, 0)
        summary = lines.pop()
        self.assertEqual((summary["command"], summary["ok"]), ("trace", True))
        return lines, summary


class Status(DiagCase):
    def test_alone_it_says_so_and_creates_no_region(self):
        done = self.run_cli("status")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("no program has ZEVRLINK loaded", done.stdout)
        result = json.loads(self.run_cli("--json", "status").stdout)
        self.assertEqual((result["ok"], result["loaded"], result["otherPrograms"], result["slots"]),
                         (True, False, False, []))
        self.assertFalse(os.path.exists("/dev/shm" + self.shared))

    def test_it_does_not_attach_and_leaves_the_region_as_it_was(self):
        holder, _ = self.hold("tovusb-0")
        with open("/dev/shm" + self.shared, "rb") as region:
            before = region.read()
        result = json.loads(self.run_cli("--json", "status").stdout)
        self.assertEqual((result["loaded"], result["attachCount"]), (True, 1))
        self.assertEqual((result["usbTimeoutMs"], result["sequence"], result["layoutVersion"]), (5000, 0, 3))
        self.assertEqual(result["initialisation"], {"state": "ready", "pid": holder.pid, "live": True})
        self.assertIn("loaded by 1 program (", self.run_cli("status").stdout)
        with open("/dev/shm" + self.shared, "rb") as region:
            self.assertEqual(region.read(), before)
        holder.stdin.close()

    def test_shows_every_taken_slot_its_owner_and_the_stale_one(self):
        holder, (usb, port) = self.hold("tovusb-0", "tovparallel")
        killed, (serial,) = self.hold("serial-0")
        killed.kill()
        killed.wait()
        result = json.loads(self.run_cli("--json", "status").stdout)
        self.assertTrue(result["otherPrograms"])
        slots = {slot["channel"]: slot for slot in result["slots"]}
        self.assertEqual(sorted(slots), sorted([usb, port, serial]))
        expected = {
            usb: ("UsbPipe", "\\\\.\\usbqa-0", holder.pid, False),
            port: ("PortDriver", "\\\\.\\LPTGATE0", holder.pid, False),
            serial: ("Serial", "COM1", killed.pid, True),
        }
        for channel, (kind, path, pid, stale) in expected.items():
            slot = slots[channel]
            self.assertEqual((slot["kind"], slot["devicePath"], slot["ownerPid"], slot["stale"]),
                             (kind, path, pid, stale), slot)
            self.assertEqual(slot["ownerImage"], "" if stale else "zevr_open_child")
            self.assertEqual(slot["shareCount"], 0)
            self.assertRegex(slot["started"], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC$")
        text = self.run_cli("status").stdout
        self.assertIn("loaded by 2 programs", text)
        for line in text.splitlines():
            if "COM1" in line:
                self.assertIn("stale", line)
                self.assertIn(str(killed.pid), line)
            if "usbqa-0" in line:
                self.assertIn("live", line)
                self.assertIn("zevr_open_child", line)
        holder.stdin.close()

    def test_slots_caught_between_states_are_named(self):
        keeper, _ = self.hold()  # keeps the region once the holder is gone
        holder, channels = self.hold("tovusb-0", "serial-0", "tovparallel")
        self.assertEqual(channels, [0, 1, 2])
        # A slot's kind is the low byte of its claim: 64 bytes in, 56 a slot.
        with open("/dev/shm" + self.shared, "r+b") as region:
            for channel, kind in ((0, -3), (1, -2), (2, -18)):
                region.seek(64 + 56 * channel)
                region.write(struct.pack("<b", kind))
        result = json.loads(self.run_cli("--json", "status").stdout)
        self.assertEqual([s["kind"] for s in result["slots"]], ["resetting", "opening", "opening"])
        holder.kill()
        holder.wait()
        states = {}
        for line in self.run_cli("status").stdout.splitlines():
            for path in ("usbqa-0", "COM1", "LPTGATE0"):
                if path in line:
                    states[path] = line.split("stale: ")[1]
        self.assertEqual(states, {"usbqa-0": "holder gone, freed by the next open of its device",
                                  "COM1": "holder gone, freed once the table is full",
                                  "LPTGATE0": "holder gone, freed by the next open of its device"})
        keeper.stdin.close()

    def test_an_initialisation_in_progress_and_by_whom(self):
        keeper, _ = self.hold()
        ended, _ = self.hold()
        ended.kill()
        ended.wait()
        # The region's initClaim, 8 bytes in: the state in the low byte, the
        # process's start tag in the next three (0: any start time), its id
        # in the high half.
        def write_claim(state, pid):
            with open("/dev/shm" + self.shared, "r+b") as region:
                region.seek(8)
                region.write(struct.pack("<Q", state | pid << 32))
        for pid, live, words in ((keeper.pid, True, " (zevr_open_child), still running: a program loading"),
                                 (ended.pid, False, ", which has ended: the next program")):
            write_claim(1, pid)
            result = json.loads(self.run_cli("--json", "status").stdout)
            self.assertEqual(result["initialisation"], {"state": "initialising", "pid": pid, "live": live})
            self.assertIn("being initialised by process %d%s" % (pid, words), self.run_cli("status").stdout)
        write_claim(0, 0)
        self.assertIn("not initialised yet", self.run_cli("status").stdout)
        write_claim(2, keeper.pid)
        self.assertNotIn("initialis", self.run_cli("status").stdout)
        keeper.stdin.close()

    def test_a_region_it_cannot_open_is_named_with_the_systems_error(self):
        self.env["ZEVR_SHARED_NAME"] = "/zevr-diag-test/no/such/folder"
        done = self.run_cli("status")
        self.assertEqual(done.returncode, 1)
        self.assertIn("cannot open the shared region /zevr-diag-test/no/such/folder: Invalid argument (errno 22)",
                      done.stderr)

    def test_watch_refreshes_until_ctrl_c(self):
        watcher = self.start([CLI, "--json", "status", "--watch"], stdout=subprocess.PIPE)
        first = json.loads(watcher.stdout.readline())
        holder, _ = self.hold("serial-0")
        second = json.loads(watcher.stdout.readline())
        # The child may have opened just after the second reading began.
        third = second if second["slots"] else json.loads(watcher.stdout.readline())
        watcher.send_signal(signal.SIGINT)
        rest = [json.loads(line) for line in watcher.communicate(timeout=10)[0].splitlines()]
        self.assertEqual(watcher.returncode, 0)
        self.assertEqual(len(first["slots"]), 0)
        self.assertEqual([s["devicePath"] for s in third["slots"]], ["COM1"])
        # Every line is a reading: no closing object without a time.
        self.assertTrue(all("time" in line and "slots" in line for line in rest), rest)
        holder.stdin.close()

    def test_watch_follows_the_region_when_the_last_program_ends(self):
        holder, _ = self.hold()
        self.assertEqual(self.run_cli("config", "tovusb-0", "--usb-timeout", "250").returncode, 0)
        watcher = self.start([CLI, "--json", "status", "--watch"], stdout=subprocess.PIPE)
        self.assertEqual(json.loads(watcher.stdout.readline())["usbTimeoutMs"], 250)
        holder.stdin.close()
        holder.wait(timeout=10)
        # The region went with its last program; the next one makes it afresh.
        readings = [json.loads(watcher.stdout.readline()) for _ in range(2)]
        self.assertFalse(readings[-1]["loaded"], readings)
        again, _ = self.hold()
        reading = json.loads(watcher.stdout.readline())
        reading = reading if reading["loaded"] else json.loads(watcher.stdout.readline())
        self.assertEqual((reading["usbTimeoutMs"], reading["attachCount"]), (5000, 1))
        watcher.send_signal(signal.SIGINT)
        watcher.communicate(timeout=10)
        again.stdin.close()

    def test_a_killed_holder_not_reaped_yet_is_gone(self):
        # As the library judges it: the next open takes the slot back.
        keeper, _ = self.hold()
        holder, (channel,) = self.hold("serial-0")
        self.kill_unreaped(holder)
        slots = json.loads(self.run_cli("--json", "status").stdout)["slots"]
        self.assertEqual([(s["channel"], s["ownerPid"], s["stale"]) for s in slots], [(channel, holder.pid, True)])
        self.assertIn("stale", [line for line in self.run_cli("status").stdout.splitlines() if "COM1" in line][0])
        keeper.stdin.close()

    def test_a_program_name_with_terminal_escapes_prints_escaped(self):
        # Its name sets the window's title and clears the screen when printed raw.
        program = os.path.join(self.dir, "\x1b]2;x\x07\x1b[2J")
        shutil.copy(CHILD, program)
        holder, _ = self.hold("tovusb-0", program=program)
        text = self.run_cli("status").stdout
        self.assertNotIn("\x1b", text)
        self.assertNotIn("\x07", text)
        self.assertIn(" \\x1b]2;x\\x07\\x1b[2J ", text)
        slot = json.loads(self.run_cli("--json", "status").stdout)["slots"][0]
        self.assertEqual(slot["ownerImage"], "\\x1b]2;x\\x07\\x1b[2J")
        # So does the holder named by an open that finds the device busy.
        done = self.run_cli("send", "tovusb-0", "0", CLI)
        self.assertIn("held by \\x1b]2;x\\x07\\x1b[2J, process %d" % holder.pid, done.stderr)
        self.assertNotIn("\x1b", done.stderr)
        holder.stdin.close()

    def test_a_region_cut_and_refilled_under_the_reading_never_crashes_it(self):
        # What a program that starts on a region left by killed ones does to
        # it: cut to nothing and back to its size, zero-filled. Here, over and
        # over while status reads it.
        killed, _ = self.hold("tovusb-0", "serial-0")
        killed.kill()
        killed.wait()
        region = "/dev/shm" + self.shared
        size = os.path.getsize(region)
        cutter = self.start([sys.executable, "-c", CUTTER, region, str(size)], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE)
        self.assertEqual(cutter.stdout.readline(), "cutting\n")
        try:
            for _ in range(300):
                done = self.run_cli("--json", "status")
                self.assertGreaterEqual(done.returncode, 0, "status died of signal %d" % -done.returncode)
                result = json.loads(done.stdout)
                # A reading, or the change reported as such.
                if done.returncode != 0:
                    self.assertEqual(done.returncode, 1, done.stderr)
                    self.assertRegex(result["error"]["message"], "changed size while it was read|smaller than")
        finally:
            cutter.stdin.close()
            cutter.wait(timeout=10)

    def test_device_paths_print_as_they_are_and_escapes_cannot_be_forged(self):
        keeper, _ = self.hold()  # keeps the region once the holder is gone
        holder, _ = self.hold("tovusb-0", "serial-0", "tovparallel")
        holder.kill()
        holder.wait()
        # A slot's path is 24 bytes into it: 64 bytes in, 56 a slot.
        paths = {0: b"\\x0a\0", 1: b"\n\0", 2: b"C:\\x\\\x01\0"}
        with open("/dev/shm" + self.shared, "r+b") as region:
            for channel, path in paths.items():
                region.seek(64 + 56 * channel + 24)
                region.write(path)
        result = json.loads(self.run_cli("--json", "status").stdout)
        self.assertEqual([s["devicePath"] for s in result["slots"]],
                         ["\\x5cx0a", "\\x0a", "C:\\x5cx\\\\x01"])
        text = self.run_cli("status").stdout
        self.assertIn(" \\x5cx0a ", text)
        self.assertIn(" \\x0a ", text)
        keeper.stdin.close()


class Trace(DiagCase):
    def test_records_match_the_calls_of_other_programs_one_for_one(self):
        image = os.path.join(self.dir, "image.bin")
        with open(image, "wb") as file:
            file.write(os.urandom(2 * 65534 + 100))  # three chunks at unit size 2
        tracer = self.start_tracer("--count", "7")
        self.assertEqual(self.run_cli("send", "tovusb-0", "0x1000", image, "--unit", "2").returncode, 0)
        self.assertEqual(self.run_cli("control", "tovusb-0").returncode, 0)
        self.assertEqual(self.run_cli("send", "tovusb-9", "0", image).returncode, 1)
        records, summary = self.records_of(tracer)
        expected = [
            ("ZEVORCommOpen", 0, 0),
            ("ZEVORCommSendData", 0, 2 * 65534 + 100),
            ("ZEVORCommClose", 0, 0),
            ("ZEVORCommOpen", 0, 0),
            ("ZEVORCommSendControl", 0, 0),
            ("ZEVORCommClose", 0, 0),
            ("ZEVORCommOpen", None, -4),
        ]
        self.assertEqual([(r["call"], r.get("channel"), r["result"]) for r in records], expected)
        send = records[1]
        self.assertEqual((send["length"], send["address"], send["unit"], send["errorOut"]),
                         (2 * 65534 + 100, 0x1000, 2, 0))
        self.assertEqual((records[0]["name"], records[6]["name"]), ("tovusb-0", "tovusb-9"))
        self.assertEqual((records[6]["resultName"], records[6]["errorOut"]), ("ZEVR_ERR_OPEN", 2))
        self.assertEqual(len({r["pid"] for r in records}), 3)
        self.assertTrue(all(r["durationUs"] >= 0 for r in records))
        self.assertEqual((summary["records"], summary["missed"], summary["lost"]), (7, 0, 0))

    def test_signed_arguments_show_signed(self):
        for json_flag in (["--json"], []):
            tracer = self.start([CLI, *json_flag, "trace", "--count", "3"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
            self.assertIn("tracing", tracer.stderr.readline())
            self.assertEqual(self.run_cli("control", "tovusb-0", "--request=-1").returncode, 1)
            out, _ = tracer.communicate(timeout=30)
            control = [line for line in out.splitlines() if "ZEVORCommSendControl" in line]
            self.assertEqual(len(control), 1, out)
            if json_flag:
                self.assertEqual(json.loads(control[0])["request"], -1)
            else:
                self.assertIn(" request -1 ", control[0])

    def test_ctrl_c_ends_it_with_every_record_shown_and_a_second_tracer_is_refused(self):
        self.hold()  # keeps the region for status to read once the tracer is gone
        tracer = self.start_tracer("--channel", "0")
        refused = self.run_cli("trace", "--seconds", "1")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("another trace is running (process %d)" % tracer.pid, refused.stderr)
        tracing = json.loads(self.run_cli("--json", "status").stdout)["tracer"]
        self.assertEqual((tracing["pid"], tracing["recording"]), (tracer.pid, True))
        self.assertEqual(self.run_cli("reset", "tovusb-0").returncode, 0)
        self.assertEqual(self.run_cli("info").returncode, 0)  # no channel: filtered out
        tracer.send_signal(signal.SIGINT)
        records, summary = self.records_of(tracer)
        self.assertEqual([r["call"] for r in records],
                         ["ZEVORCommOpen", "ZEVORCommResetTransportChannel", "ZEVORCommClose"])
        self.assertEqual(summary["records"], 3)
        self.assertFalse(json.loads(self.run_cli("--json", "status").stdout)["tracer"]["recording"])
        # Let go: the next tracer starts at once.
        self.assertEqual(self.run_cli("trace", "--seconds", "1").returncode, 0)

    def test_a_reader_that_stops_reading_ends_it_cleanly(self):
        # As `zevrlink trace | head -n 1`: the tracer outlives its reader only
        # until its next write, then turns recording off and lets go.
        self.hold()  # keeps the region, for status to read afterwards
        tracer = self.start_tracer()
        self.assertEqual(self.run_cli("info").returncode, 0)
        json.loads(tracer.stdout.readline())
        tracer.stdout.close()
        deadline = time.monotonic() + 20
        while tracer.poll() is None and time.monotonic() < deadline:
            self.assertEqual(self.run_cli("info").returncode, 0)
            time.sleep(0.05)
        self.assertEqual(tracer.wait(timeout=10), 0, tracer.stderr.read())
        tracing = json.loads(self.run_cli("--json", "status").stdout)["tracer"]
        self.assertFalse(tracing["recording"])

    def test_a_reader_that_has_gone_ends_it_while_no_call_comes(self):
        self.hold()
        tracer = self.start_tracer()
        tracer.stdout.close()
        self.assertEqual(tracer.wait(timeout=10), 0, tracer.stderr.read())
        self.assertFalse(json.loads(self.run_cli("--json", "status").stdout)["tracer"]["recording"])

    def test_a_reader_that_pauses_costs_no_call_its_count(self):
        # The lease is kept while the tracer's writes wait for its reader:
        # every call is shown or counted as missed, and no second tracer
        # takes the place meanwhile.
        self.hold()
        tracer = self.start_tracer("--seconds", "6")  # well past the last call, on a busy machine too
        calls = 0
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:  # the pipe fills: the tracer waits in its writes
            self.assertEqual(self.run_cli("info").returncode, 0)
            calls += 1
            if calls % 20 == 0:
                self.assertEqual(self.run_cli("trace", "--seconds", "1").returncode, 1)
        records, summary = self.records_of(tracer)
        infos = [r for r in records if r["call"] == "ZEVORCommInfo"]
        self.assertEqual(len(infos), summary["records"])
        self.assertEqual(summary["records"] + summary["missed"], calls)
        self.assertEqual((summary["lost"], summary["lapses"]), (0, 0))


class TraceLease(DiagCase):
    """The tracer's lease: held up past it, killed, or kept for the calls still running."""

    def test_a_tracer_held_up_past_its_lease_finds_its_place_taken(self):
        self.hold()
        timeline = os.path.join(self.dir, "first.json")
        first = self.start_tracer("--timeline", timeline)
        first.send_signal(signal.SIGSTOP)
        self.wait_for_tracer(0)  # past the lease
        self.assertEqual(self.run_cli("info").returncode, 0)  # finds it run out: recording goes off
        second = self.start_tracer()
        first.send_signal(signal.SIGCONT)
        out, err = first.communicate(timeout=30)
        self.assertEqual(first.returncode, 1)
        self.assertIn("the trace was taken over by process %d" % second.pid, out)
        with open(timeline) as file:  # closed on this way out too
            self.assertEqual(timeline_check.load(file.read()), {"traceEvents": []})
        self.assertEqual(self.run_cli("info").returncode, 0)
        shown = json.loads(second.stdout.readline())
        second.send_signal(signal.SIGINT)
        records, summary = self.records_of(second)
        self.assertEqual([r["call"] for r in [shown] + records], ["ZEVORCommInfo"])

    def test_a_tracer_held_up_past_its_lease_alone_goes_on_and_says_recording_lapsed(self):
        self.hold()
        alone = self.start_tracer()
        alone.send_signal(signal.SIGSTOP)
        self.wait_for_tracer(0)  # past the lease
        self.assertEqual(self.run_cli("info").returncode, 0)  # finds it run out: missed
        alone.send_signal(signal.SIGCONT)
        self.assertTrue(self.wait_for_tracer(alone.pid)["recording"])  # on again
        self.assertEqual(self.run_cli("info").returncode, 0)
        shown = json.loads(alone.stdout.readline())
        alone.send_signal(signal.SIGINT)
        records, summary = self.records_of(alone)
        self.assertEqual([r["call"] for r in [shown] + records], ["ZEVORCommInfo"])
        self.assertEqual((summary["lapses"], summary["missed"]), (1, 1))

    def test_calls_still_running_at_the_end_are_waited_for(self):
        self.hold()
        tracer = self.start_tracer("--seconds", "1")
        # The count the library keeps of calls on the traced path that have
        # not returned yet: the trace area starts 2880 bytes in, the count 28
        # bytes into it, in the low 16 bits beside the tracer's lease number.
        with open("/dev/shm" + self.shared, "r+b") as region:
            counted = self.add_call_in_flight(region)
            self.wait_for_words(tracer.stderr, "trace: waiting for 1 call still running")
            self.assertIsNone(tracer.poll(), "the trace ended while a call was still running")
            self.write_count_word(region, counted - 1)
        records, summary = self.records_of(tracer)
        self.assertEqual(summary["unfinished"], 0)
        # Ctrl-C ends the trace, and a second one the wait.
        tracer = self.start_tracer()
        with open("/dev/shm" + self.shared, "r+b") as region:
            self.add_call_in_flight(region)
            tracer.send_signal(signal.SIGINT)
            self.wait_for_words(tracer.stderr, "trace: waiting for 1 call still running")
            self.assertIsNone(tracer.poll(), "the trace ended while a call was still running")
            tracer.send_signal(signal.SIGINT)
            tracer.wait(timeout=5)  # well before the wait's own end, 10 s after the first
            records, summary = self.records_of(tracer)
            self.assertEqual(summary["unfinished"], 1)

    @staticmethod
    def write_count_word(region, word):
        region.seek(2880 + 28)
        region.write(struct.pack("<I", word))
        region.flush()

    def add_call_in_flight(self, region):
        """One more call in the running tracer's count; the word written."""
        region.seek(2880 + 28)
        (word,) = struct.unpack("<I", region.read(4))
        self.write_count_word(region, word + 1)
        return word + 1

    def test_a_killed_tracer_not_reaped_yet_is_replaced_at_once(self):
        self.hold("tovusb-0")
        tracer = self.start_tracer()
        self.kill_unreaped(tracer)
        tracing = json.loads(self.run_cli("--json", "status").stdout)["tracer"]
        self.assertEqual((tracing["pid"], tracing["recording"]), (0, False))
        after = self.run_cli("trace", "--seconds", "1")
        self.assertNotIn("another trace", after.stderr)
        self.assertEqual(after.returncode, 0, after.stderr)

    def test_a_killed_tracer_is_replaced_at_once(self):
        self.hold("tovusb-0")  # keeps the region, and the dead tracer's lease in it
        tracer = self.start_tracer()
        tracer.kill()
        tracer.wait()
        # Well inside the dead tracer's lease: nobody traces.
        tracing = json.loads(self.run_cli("--json", "status").stdout)["tracer"]
        self.assertEqual((tracing["pid"], tracing["recording"]), (0, False))
        self.assertNotIn("traced by", self.run_cli("status").stdout)
        after = self.run_cli("trace", "--seconds", "1")
        self.assertNotIn("another trace", after.stdout + after.stderr)
        self.assertEqual(after.returncode, 0, after.stderr)


class Timeline(DiagCase):
    """trace --timeline FILE and zevrlink timeline TRACE.jsonl [OUT]."""

    def timeline_of(self, path, lines):
        with open(path) as file:
            text = file.read()
        self.assertEqual(timeline_check.problems(text, lines), [])
        return timeline_check.load(text)

    def converted(self, lines_text, *out):
        saved = os.path.join(self.dir, "saved.jsonl")
        with open(saved, "w") as file:
            file.write(lines_text)
        return self.run_cli("timeline", saved, *out)

    def test_a_session_call_for_call_and_both_ways_give_the_same_file(self):
        image = os.path.join(self.dir, "image.bin")
        with open(image, "wb") as file:
            file.write(os.urandom(2 * 65534 + 100))  # three chunks at unit size 2
        path = os.path.join(self.dir, "live.json")
        tracer = self.start([CLI, "--json", "trace", "--count", "8", "--timeline", path],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertIn("tracing", tracer.stderr.readline())
        holder, _ = self.hold("serial-0")  # one record of a program that stays
        self.assertEqual(self.run_cli("send", "tovusb-0", "0x1000", image, "--unit", "2").returncode, 0)
        back = os.path.join(self.dir, "back.bin")
        self.assertEqual(self.run_cli("receive", "tovusb-0", "0", "1000", back).returncode, 0)
        self.assertEqual(self.run_cli("send", "tovusb-9", "0", image).returncode, 1)
        out, _ = tracer.communicate(timeout=30)
        self.assertEqual(tracer.returncode, 0)
        lines = timeline_check.lines_of(out)
        self.assertEqual(len(lines), 9)
        timeline = self.timeline_of(path, lines)

        events = timeline["traceEvents"]
        self.assertEqual([e["name"] for e in events if e["ph"] == "X"],
                         ["ZEVORCommOpen", "ZEVORCommOpen", "ZEVORCommSendData", "ZEVORCommClose",
                          "ZEVORCommOpen", "ZEVORCommReceiveData", "ZEVORCommClose", "ZEVORCommOpen"])
        names = {e["pid"]: e["args"]["name"] for e in events if e["name"] == "process_name"}
        self.assertEqual(names[holder.pid], "zevr_open_child (64-bit)")
        self.assertEqual(len(names), 4)
        counters = [e["args"] for e in events if e["ph"] == "C"]
        self.assertEqual(counters, [{"sent": 2 * 65534 + 100, "received": 0}, {"sent": 0, "received": 1000}])
        self.assertEqual([e for e in events if e["ph"] == "i"], [])
        failed = [e for e in events if e["ph"] == "X"][-1]["args"]
        self.assertEqual(failed, {"name": "tovusb-9", "result": -4, "resultName": "ZEVR_ERR_OPEN", "errorOut": 2})

        with open(path) as file:
            live = file.read()
        for out_args in ([os.path.join(self.dir, "made.json")], [], ["-"]):
            with self.subTest(out=out_args):
                done = self.converted(out, *out_args)
                self.assertEqual(done.returncode, 0, done.stderr)
                if out_args and out_args[0] != "-":
                    with open(out_args[0]) as file:
                        self.assertEqual(file.read(), live)
                    self.assertEqual(done.stdout, "timeline of 8 calls of 4 processes written to %s\n" % out_args[0])
                else:
                    self.assertEqual(done.stdout, live)
        # Saved on Windows: with CRLF, or by PowerShell as UTF-16 or with a byte order mark.
        saved = os.path.join(self.dir, "saved.jsonl")
        made = os.path.join(self.dir, "made.json")
        for encoded in (out.replace("\n", "\r\n").encode(), b"\xff\xfe" + out.encode("utf-16-le"),
                        b"\xef\xbb\xbf" + out.encode()):
            with open(saved, "wb") as file:
                file.write(encoded)
            self.assertEqual(self.run_cli("timeline", saved, made).returncode, 0)
            with open(made) as file:
                self.assertEqual(file.read(), live)
        holder.stdin.close()

    def test_ctrl_c_and_seconds_leave_a_complete_file_in_text_mode_too(self):
        holder, _ = self.hold()
        for end in ("ctrl-c", "seconds"):
            with self.subTest(end=end):
                path = os.path.join(self.dir, end + ".json")
                tracer = self.start([CLI, "trace", "--timeline", path] + (["--seconds", "2"] if end == "seconds" else []),
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertIn("tracing", tracer.stderr.readline())
                self.assertEqual(self.run_cli("info").returncode, 0)
                self.assertFalse(os.path.exists(path), "the file is put in place at the end")
                if end == "ctrl-c":
                    tracer.send_signal(signal.SIGINT)
                out, _ = tracer.communicate(timeout=30)
                self.assertEqual(tracer.returncode, 0)
                self.assertIn("ZEVORCommInfo", out)
                with open(path) as file:
                    events = timeline_check.load(file.read())["traceEvents"]
                self.assertEqual([e["name"] for e in events if e["ph"] == "X"], ["ZEVORCommInfo"])
                self.assertEqual(timeline_check.format_problems(events), [])
                self.assertEqual([name for name in os.listdir(self.dir) if ".part-" in name], [])
        holder.stdin.close()

    def test_records_missed_and_lost_are_marked_where_the_tracer_found_them(self):
        self.hold()
        path = os.path.join(self.dir, "marks.json")
        tracer = self.start_tracer("--timeline", path)
        # The trace area starts 2880 bytes in: the next ticket 16 bytes into
        # it, the count of records missed 24.
        with open("/dev/shm" + self.shared, "r+b") as region:
            def add(offset, count):
                region.seek(2880 + offset)
                value = struct.unpack("<I", region.read(4))[0]
                region.seek(2880 + offset)
                region.write(struct.pack("<I", value + count))
                region.flush()
            add(24, 5)  # as if five calls had found the ring full
            add(16, 1)  # a ticket taken whose record never comes: lost after a second
            self.assertEqual(self.run_cli("info").returncode, 0)
            out = tracer.stdout.readline()
            add(24, 2)
        self.assertEqual(json.loads(out)["call"], "ZEVORCommInfo")
        tracer.send_signal(signal.SIGINT)
        records, summary = self.records_of(tracer)
        lines = [json.loads(out)] + records + [summary]
        self.assertEqual((lines[0]["missedBefore"], lines[0]["lostBefore"]), (5, 1))
        self.assertEqual((summary["missed"], summary["lost"]), (7, 1))
        events = self.timeline_of(path, lines)["traceEvents"]
        marks = [(e["name"], e["args"]["count"]) for e in events if e["ph"] == "i"]
        self.assertEqual(marks, [("records missed", 5), ("records lost", 1), ("records missed", 2)])
        done = self.converted("".join(json.dumps(line) + "\n" for line in lines), os.path.join(self.dir, "made.json"))
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(path) as a, open(os.path.join(self.dir, "made.json")) as b:
            self.assertEqual(a.read(), b.read())

    def test_what_cannot_be_made_into_a_timeline_is_refused_and_leaves_no_file(self):
        record = {"time": "01:02:03.000004", "pid": 7, "tid": 8, "bits": 32, "call": "ZEVORCommInfo", "length": 36,
                  "result": 0, "durationUs": 1.5, "endNs": 1798990828048507964, "durationNs": 1500, "program": "a.exe"}
        older = {k: v for k, v in record.items() if k not in ("endNs", "durationNs", "program")}
        cases = [
            ("", "holds no line of zevrlink trace --json"),
            ("\n\n", "holds no line of zevrlink trace --json"),
            (json.dumps(record) + "\nnot json\n", "line 2: not a JSON object at character 1"),
            (json.dumps({"command": "status", "ok": True}) + "\n", "line 1: not a line of zevrlink trace --json"),
            (json.dumps(older) + "\n", "line 1: no endNs"),
            (json.dumps(dict(record, pid=1 << 32)) + "\n", "line 1: pid is not a whole number from 0 to 4294967295"),
            (json.dumps(dict(record, bits=48)) + "\n", "line 1: bits is neither 32 nor 64"),
            (json.dumps(dict(record, durationNs=-1)) + "\n", "line 1: durationNs is not a whole number"),
            (json.dumps(record)[:-1] + ', "x": [1, {"y": "\\q"}]}\n', "line 1: a bad string"),
            (json.dumps(record) + " {}\n", "line 1: text after the object"),
        ]
        made = os.path.join(self.dir, "made.json")
        for text, message in cases:
            with self.subTest(text=text):
                done = self.converted(text, made)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr)
                self.assertFalse(os.path.exists(made))
        # Nested values and escapes that are well-formed are taken.
        fine = dict(record, name="t\u00e9\"\\\x01\U0001f600", extra=[1, {"y": None}])
        done = self.converted(json.dumps(fine) + "\n", made)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(made) as file:
            events = timeline_check.load(file.read())["traceEvents"]
        self.assertEqual(events[0]["args"], {"name": fine["name"], "length": 36, "result": 0})
        self.assertEqual(events[1]["args"], {"name": "a.exe (32-bit)"})
        os.unlink(made)
        # trace --timeline: not stdout, and a file that cannot be made fails before tracing.
        self.assertEqual(self.run_cli("trace", "--timeline", "-").returncode, 2)
        refused = self.run_cli("--json", "trace", "--timeline", os.path.join(self.dir, "no", "such.json"))
        self.assertEqual(refused.returncode, 1)
        self.assertIn("cannot trace: cannot create", json.loads(refused.stdout)["error"]["message"])
        # A second tracer, refused, makes no file.
        self.hold()
        tracer = self.start_tracer()
        second = self.run_cli("trace", "--timeline", made + ".2")
        self.assertEqual(second.returncode, 1)
        self.assertEqual(os.listdir(self.dir), ["saved.jsonl"])
        tracer.send_signal(signal.SIGINT)
        self.records_of(tracer)


class Busy(DiagCase):
    def test_a_busy_device_names_its_holder(self):
        holder, (channel,) = self.hold("tovusb-0")
        # rixusb-0 is the same tool.
        for name in ["tovusb-0", "rixusb-0"]:
            with self.subTest(name=name):
                done = self.run_cli("send", name, "0", CLI)
                self.assertEqual(done.returncode, 1)
                self.assertIn("-13 ZEVR_ERR_BUSY", done.stderr)
                self.assertRegex(done.stderr, r"\nzevrlink send:   held by zevr_open_child, process %d \(started "
                                 r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC\), as channel %d\n" % (holder.pid, channel))
                result = json.loads(self.run_cli("--json", "send", name, "0", CLI).stdout)
                (named,) = result["error"]["holders"]
                self.assertEqual((named["pid"], named["program"], named["channel"], named["live"]),
                                 (holder.pid, "zevr_open_child", channel, True))
        holder.stdin.close()

    def test_every_argument_is_checked_before_any_device_is_opened(self):
        # With every device busy, an open comes back -13 (status 1): a wrong
        # value must be refused first, with status 2.
        holder, _ = self.hold("tovusb-0", "serial-0", "tovparallel")
        for args in [["send", "tovusb-0", "0", CLI, "--unit", "65535"],
                     ["config", "serial-0", "--data-bits", "9"],
                     ["config", "serial-0", "--parity", "sometimes"],
                     ["config", "serial-0", "--baud", "fast"],
                     ["config", "tovparallel", "--port-settings", "0102"],
                     ["config", "tovusb-0", "--usb-timeout", "-1"],
                     ["raw", "tovparallel", "read-data", "1"],
                     ["raw", "tovparallel", "write-data", "41"],
                     ["control", "serial-0", "--reply-length", "100"],
                     ["bench", "tovusb-0", "--size", "0"]]:
            with self.subTest(args=args):
                done = self.run_cli(*args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertNotIn("ZEVR_ERR_BUSY", done.stderr)
        holder.stdin.close()


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: diag_cli_test.py PATH/zevrlink PATH/zevr_open_child [unittest options]")
    CLI = os.path.abspath(sys.argv.pop(1))
    CHILD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
