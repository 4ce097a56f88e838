"""A timeline (zevrlink trace --timeline, zevrlink timeline) held against the
JSON lines zevrlink trace --json printed for the same trace, call for call.

problems(text, lines) returns what is wrong, as sentences; none when the file
is a Trace Event Format object whose every event has the fields the format
requires, with one complete event per record (export, process, thread, start
and duration, channel, arguments, result, error-out value), each process named
by its program and bitness and each thread named, the bytes moved by framed
transfers counted per process, and the records missed or lost marked.
"""
import datetime
import json
from decimal import Decimal

DAY_NS = 86400 * 10 ** 9
# Members of a record line that are not the call's own arguments.
NOT_ARGUMENTS = {"time", "pid", "tid", "bits", "call", "program", "durationUs", "endNs", "durationNs",
                 "missedBefore", "lostBefore"}
TRANSFERS = {"ZEVORCommSendData": "sent", "ZEVORCommReceiveData": "received"}
LAST_RESULT_CODE = -16


def load(text):
    """The file, its fractions kept exact."""
    return json.loads(text, parse_float=Decimal)


def lines_of(text):
    return [json.loads(line) for line in text.splitlines() if line.strip()]


def us(ns):
    return Decimal(ns) / 1000


def bytes_moved(record):
    result = record["result"]
    if result >= 0:
        return result
    # A block of 2 GiB or more: its count reads as a negative number.
    if result < LAST_RESULT_CODE and result & 0xFFFFFFFF <= record.get("length", 0):
        return result & 0xFFFFFFFF
    return 0


def format_problems(events):
    found = []
    for i, event in enumerate(events):
        if not isinstance(event, dict):
            found.append("event %d is not an object" % i)
            continue
        required = ["name", "ph", "ts", "pid", "tid"] + (["dur"] if event.get("ph") == "X" else [])
        missing = [key for key in required if key not in event]
        if missing:
            found.append("event %d lacks %s: %r" % (i, missing, event))
            continue
        if event["ph"] not in ("X", "C", "i", "M"):
            found.append("event %d has phase %r" % (i, event["ph"]))
        numbers = [event["ts"]] + ([event["dur"]] if "dur" in event else [])
        if not isinstance(event["name"], str) or not all(isinstance(n, (int, Decimal)) for n in numbers) or \
                not isinstance(event["pid"], int) or not isinstance(event["tid"], int):
            found.append("event %d has a field of the wrong type: %r" % (i, event))
        if "args" in event and not isinstance(event["args"], dict):
            found.append("event %d has args that are no object" % i)
        if event["ph"] in ("C", "i", "M") and not isinstance(event.get("args"), dict):
            found.append("event %d (%s) has no args" % (i, event["ph"]))
    return found


def time_of_day_us(text):
    clock = datetime.datetime.strptime(text, "%H:%M:%S.%f")
    return ((clock.hour * 60 + clock.minute) * 60 + clock.second) * 10 ** 6 + clock.microsecond


def call_problems(calls, records):
    found = []
    if len(calls) != len(records):
        found.append("%d complete events for %d records" % (len(calls), len(records)))
    if not records:
        return found
    first = records[0]
    origin = (first["endNs"] - first["durationNs"]) // DAY_NS * DAY_NS
    for i, (record, event) in enumerate(zip(records, calls)):
        start = record["endNs"] - record["durationNs"]
        args = {key: value for key, value in record.items() if key not in NOT_ARGUMENTS}
        expected = (record["call"], record["pid"], record["tid"], us(start - origin), us(record["durationNs"]), args)
        got = (event["name"], event["pid"], event["tid"], event["ts"], event["dur"], event.get("args"))
        if got != expected:
            found.append("call %d is %r, the record says %r" % (i, got, expected))
        # The exact times agree with the ones the line shows in words.
        if abs(time_of_day_us(record["time"]) - (start - origin) // 1000 % (DAY_NS // 1000)) > 1:
            found.append("call %d starts at %s in the line, at %s us in the timeline" % (i, record["time"], event["ts"]))
        if abs(Decimal(str(record["durationUs"])) - us(record["durationNs"])) > Decimal("0.001") + us(
                record["durationNs"]) / 10 ** 6:
            found.append("call %d: durationUs %s, durationNs %s" % (i, record["durationUs"], record["durationNs"]))
    return found


def name_problems(events, records):
    programs, bits = {}, {}
    for record in records:
        bits.setdefault(record["pid"], record["bits"])
        if not programs.get(record["pid"]):
            programs[record["pid"]] = record.get("program", "")
    expected = {pid: "%s (%d-bit)" % (programs[pid] or "process %d" % pid, bits[pid]) for pid in bits}
    named = {e["pid"]: e["args"].get("name") for e in events if e["ph"] == "M" and e["name"] == "process_name"}
    threads = {(e["pid"], e["tid"]): e["args"].get("name") for e in events
               if e["ph"] == "M" and e["name"] == "thread_name"}
    expected_threads = {(r["pid"], r["tid"]): "thread %d" % r["tid"] for r in records}
    found = []
    if named != expected:
        found.append("processes named %r, not %r" % (named, expected))
    if threads != expected_threads:
        found.append("threads named %r, not %r" % (threads, expected_threads))
    return found


def counter_problems(events, records, origin):
    totals, expected = {}, []
    for record in records:
        if record["call"] in TRANSFERS:
            moved = totals.setdefault(record["pid"], {"sent": 0, "received": 0})
            moved[TRANSFERS[record["call"]]] += bytes_moved(record)
            expected.append((record["pid"], record["tid"], us(record["endNs"] - origin), dict(moved)))
    got = [(e["pid"], e["tid"], e["ts"], e["args"]) for e in events if e["ph"] == "C"]
    if [e["name"] for e in events if e["ph"] == "C"] != ["bytes moved"] * len(got):
        return ["a counter not named \"bytes moved\""]
    return [] if got == expected else ["counters %r, not %r" % (got, expected)]


def mark_problems(events, records, summary, origin):
    expected, marked = [], {"records missed": 0, "records lost": 0}
    for record in records:
        for key, name in (("missedBefore", "records missed"), ("lostBefore", "records lost")):
            if record.get(key):
                expected.append((name, record[key], us(record["endNs"] - origin)))
                marked[name] += record[key]
    if summary is not None:
        at = us(summary["endNs"] - origin)
        for name, count in (("records missed", summary["missed"] - marked["records missed"]),
                            ("records lost", summary["lost"] - marked["records lost"]),
                            ("recording lapsed", summary["lapses"]),
                            ("calls still running", summary["unfinished"])):
            if count > 0:
                expected.append((name, count, at))
    got = [(e["name"], e["args"].get("count"), e["ts"]) for e in events if e["ph"] == "i"]
    if any(e.get("s") != "g" for e in events if e["ph"] == "i"):
        return ["an instant event that is not global"]
    return [] if got == expected else ["marks %r, not %r" % (got, expected)]


def problems(text, lines):
    """lines: the objects trace --json printed, records and the summary."""
    try:
        timeline = load(text)
    except ValueError as error:
        return ["not JSON: %s" % error]
    events = timeline.get("traceEvents") if isinstance(timeline, dict) else None
    if not isinstance(events, list):
        return ["no traceEvents array"]
    found = format_problems(events)
    if found:
        return found
    records = [line for line in lines if "call" in line]
    summaries = [line for line in lines if line.get("command") == "trace" and line.get("ok")]
    summary = summaries[-1] if summaries else None
    if records:
        origin = (records[0]["endNs"] - records[0]["durationNs"]) // DAY_NS * DAY_NS
    else:
        origin = summary["endNs"] // DAY_NS * DAY_NS if summary else 0
    found += call_problems([e for e in events if e["ph"] == "X"], records)
    found += name_problems(events, records)
    found += counter_problems(events, records, origin)
    found += mark_problems(events, records, summary, origin)
    return found
