#!/usr/bin/env python3
"""Writes a ctest resource file whose resource "cpus" is a share of the CPUs
this process may use, one slot each, for the tests that ask for a CPU of their
own (RESOURCE_GROUPS "cpus:1").

Usage: ctest_cpus.py SHARE SHARES FILE
Share SHARE (0 to SHARES - 1) holds every SHARES-th CPU, so that ctest runs
side by side never put their tests on the same CPU; with fewer CPUs than
shares, every share holds them all.
"""
import json
import os
import sys


def main():
    share, shares, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    cpus = sorted(os.sched_getaffinity(0))
    mine = cpus[share::shares] if len(cpus) >= shares else cpus
    spec = {
        "version": {"major": 1, "minor": 0},
        "local": [{"cpus": [{"id": str(cpu), "slots": 1} for cpu in mine]}],
    }
    with open(path, "w") as file:
        json.dump(spec, file, indent=1)
        file.write("\n")


if __name__ == "__main__":
    main()
