"""The command blocks a tool should have seen, and the check of its log.

A log is what the host program writes to ZEVR_SIM_BLOCK_LOG or what
zevrlink-demo-tool.exe blocks prints: per tool a line "PATH COUNT" (command blocks taken),
then up to 64 of the newest blocks in hex, newest first.
"""
import struct

MAX_CHUNK = 65534
SEND, RECEIVE = 1, 0


def max_chunk(unit):
    return MAX_CHUNK if unit <= 1 else MAX_CHUNK - MAX_CHUNK % unit


def one_call(kind, length, address, unit):
    """(type, length, address) of every chunk one library call makes."""
    chunk = max_chunk(unit)
    blocks = []
    while length > 0:
        size = min(length, chunk)
        blocks.append((kind, size, address))
        address = (address + (size // unit if unit else 0)) & 0xFFFFFFFF
        length -= size
    return blocks


def parse(text):
    """{tool name: (count, [newest block bytes, ...])}."""
    tools = {}
    current = None
    for line in text.split():
        if "-" in line:
            current = line.rsplit("\\", 1)[-1]
            continue
        if current is not None and line.isdigit() and current not in tools:
            tools[current] = (int(line), [])
        else:
            tools[current][1].append(bytes.fromhex(line))
    return tools


def mismatch(log, tool, calls, timeout_ms=5000):
    """Why the log of `tool` is not what `calls` (one_call argument tuples, in
    order) should have produced, or None."""
    # The sequence counter lives in the library's shared region, which a
    # program that runs alone brings anew: it runs on only within a call.
    expected = [(block, n) for n, call in enumerate(calls) for block in one_call(*call)]
    count, newest = log.get(tool, (0, []))
    if count != len(expected):
        return "%d command blocks, expected %d" % (count, len(expected))
    if len(newest) != min(64, count):
        return "%d blocks logged of %d" % (len(newest), count)
    for i, block in enumerate(newest):
        (kind, length, address), call = expected[len(expected) - 1 - i]
        got = (block[0], struct.unpack_from("<I", block, 2)[0], struct.unpack_from("<I", block, 6)[0])
        if got != (kind, length, address):
            return "block %d from the end is %r, expected %r" % (i, got, (kind, length, address))
        if struct.unpack_from("<I", block, 10)[0] != timeout_ms // 10 + 1:
            return "block %d from the end has the wrong time-out field" % i
        same_call = i + 1 < len(newest) and expected[len(expected) - 2 - i][1] == call
        if same_call and block[1] != 0xC0 | ((newest[i + 1][1] & 63) + 1) % 64:
            return "block %d from the end breaks the sequence" % i
    return None
