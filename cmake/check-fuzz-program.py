#!/usr/bin/env python3
"""Checks the clang tree's one libFuzzer program and its names.

usage: check-fuzz-program.py PROGRAM SOURCES

PROGRAM is kelvane_fuzz; SOURCES the folder of the fuzz targets, whose
files <name>_fuzz.cpp are the targets.  The program runs the target its
name selects (<name>_fuzz), through the symbolic links <name>_fuzz next to
it.  The check fails (exit 1, saying what is wrong) unless

  - for every target's source there is a link <name>_fuzz next to the
    program that is relative and leads to it;
  - the program run under its own name, which selects no target, exits
    with status 2 before fuzzing and lists exactly the targets of SOURCES;
  - one link (the first target's) starts the fuzzer, which runs an empty
    input and exits with status 0.
"""

import os
import re
import subprocess
import sys


def main():
    program, sources = sys.argv[1], sys.argv[2]
    folder = os.path.dirname(os.path.abspath(program))
    names = sorted(f[: -len("_fuzz.cpp")] for f in os.listdir(sources) if f.endswith("_fuzz.cpp"))
    problems = []
    if not names:
        problems.append(f"{sources}: no fuzz target source")

    for name in names:
        link = os.path.join(folder, name + "_fuzz")
        if not os.path.islink(link):
            problems.append(f"{link}: not a symbolic link")
        elif os.readlink(link) != os.path.basename(program):
            problems.append(f"{link}: leads to {os.readlink(link)}, not {os.path.basename(program)}")

    unnamed = subprocess.run([program], capture_output=True, text=True, timeout=120)
    listed = re.search(r"^The targets:(.*)$", unnamed.stderr, re.MULTILINE)
    if unnamed.returncode != 2 or "#" in unnamed.stderr or not listed:
        problems.append(f"{program} under its own name: expected status 2, the targets and no fuzzing, "
                        f"got {unnamed.returncode}:\n{unnamed.stderr[-2000:]}")
    else:
        known = set(listed.group(1).split())
        for name in names:
            if name not in known:
                problems.append(f"{program} does not list the target {name}")
        for name in sorted(known - set(names)):
            problems.append(f"{program} lists {name}, which has no source {name}_fuzz.cpp")

    if names:
        first = os.path.join(folder, names[0] + "_fuzz")
        run = subprocess.run([first, "-runs=0"], capture_output=True, text=True, timeout=120)
        if run.returncode != 0 or "Done " not in run.stderr:
            problems.append(f"{first} -runs=0: expected the fuzzer to run and end with status 0, "
                            f"got {run.returncode}:\n{run.stderr[-2000:]}")

    if problems:
        print("fuzz program check failed:", file=sys.stderr)
        for p in problems:
            print("  " + p, file=sys.stderr)
        return 1
    print(f"fuzz program check: the {len(names)} targets' links <name>_fuzz lead to the program, which "
          f"knows every target")
    return 0


if __name__ == "__main__":
    sys.exit(main())
