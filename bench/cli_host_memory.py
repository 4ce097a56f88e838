#!/usr/bin/env python3
"""Peak memory of the host build's zevrlink for a send of each image size.

Usage: cli_host_memory.py PATH/zevrlink SIZE...

Each image is a sparse file (no disk use); each send goes to a fixed address
(unit size 0), in a shared region and a folder of the run's own. Prints a
Markdown table: the image size and the process's peak resident set, which
includes the simulated tools' 18 MiB of memory.
"""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    cli, sizes = sys.argv[1], [int(size) for size in sys.argv[2:]]
    work = tempfile.mkdtemp(prefix="zevr-cli-memory.")
    env = dict(os.environ, ZEVR_SHARED_NAME="/zevr-cli-memory-%d" % os.getpid())
    print("| Image | Peak resident set |\n|---|---|")
    try:
        for size in sizes:
            image = os.path.join(work, "image.bin")
            with open(image, "wb") as file:
                file.truncate(size)
            process = subprocess.Popen([cli, "--quiet", "send", "tovusb-0", "0x1000", image,
                                        "--unit", "0"], env=env)
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
            if process.returncode != 0:
                sys.exit("cli_host_memory: the send of %d bytes failed" % size)
            print("| %.0f MiB | %.1f MiB |" % (size / 2**20, usage.ru_maxrss / 1024))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
