#!/usr/bin/env python3
"""The fuzz instrumentation check, over small programs linked here with
known flags: it names exactly the instrumentation a library lacks, passes a
library built for fuzzing and one without code, and fails without the
linker's dependency file.

usage: check-fuzz-instrumentation-test.py CHECK_SCRIPT [CLANG]
"""

import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]
CLANG = sys.argv[2] if len(sys.argv) > 2 else "clang"

LIBRARY = """
int kfic_sum(const int* v, int n) {
  int s = 0;
  for (int i = 0; i < n; ++i) s += v[i];
  return s;
}
"""
DATA = "const int kfic_table[4] = {1, 2, 3, 4};\n"
MAIN = """
int kfic_sum(const int* v, int n);
extern const int kfic_table[4];
int main(int argc, char** argv) {
  return kfic_sum(kfic_table, 4) - 10 + argc - 1 + (argv[0] == 0);
}
"""

FUZZ = ["-fsanitize=address,undefined,fuzzer-no-link"]
SAN = ["-fsanitize=address,undefined"]


def run(cmd, cwd):
    subprocess.run(cmd, cwd=cwd, check=True, capture_output=True, text=True)


def build(folder, library_flags):
    """Links prog from main.o (built for fuzzing), lib.a (kfic_sum, built
    with `library_flags`) and data.a (the table, built plain).  Answers the
    dependency file."""
    os.makedirs(folder)
    for name, text in (("lib.c", LIBRARY), ("data.c", DATA), ("main.c", MAIN)):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(text)
    run([CLANG, "-O0", "-c", "lib.c", "-o", "lib.o"] + library_flags, folder)
    run([CLANG, "-O0", "-c", "data.c", "-o", "data.o"], folder)
    run([CLANG, "-O0", "-c", "main.c", "-o", "main.o"] + FUZZ, folder)
    run(["ar", "rcs", "lib.a", "lib.o"], folder)
    run(["ar", "rcs", "data.a", "data.o"], folder)
    # The program links the sanitizer runtimes, as the fuzz programs do.
    run([CLANG, "main.o", "lib.a", "data.a", "-o", "prog", "-Wl,--dependency-file=prog.inputs"] + FUZZ, folder)
    return os.path.join(folder, "prog.inputs")


def check(folder, depfile):
    return subprocess.run([sys.executable, CHECK, "--root", folder, depfile], capture_output=True, text=True)


def main():
    failures = []
    cases = [
        # name, flags of lib.c, expected report of lib.a (None: the check passes)
        ("plain", [], "lib.a: no address, no undefined, no coverage instrumentation"),
        ("sanitizers only", SAN, "lib.a: no coverage instrumentation"),
        ("no address", ["-fsanitize=undefined,fuzzer-no-link"], "lib.a: no address instrumentation"),
        ("no undefined", ["-fsanitize=address,fuzzer-no-link"], "lib.a: no undefined instrumentation"),
        ("for fuzzing", FUZZ, None),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        for name, library_flags, expected in cases:
            folder = os.path.join(tmp, name.replace(" ", "-"))
            result = check(folder, build(folder, library_flags))
            report = result.stdout + result.stderr
            if expected is None:
                if result.returncode != 0:
                    failures.append(f"{name}: the check failed a library built for fuzzing:\n{report}")
            elif result.returncode != 1 or expected + " (linked by prog)" not in report:
                failures.append(f"{name}: expected exit 1 and '{expected}', got {result.returncode}:\n{report}")
            elif "data.a" in report or "main.o" in report:
                failures.append(f"{name}: the check blamed a library without code or built for fuzzing:\n{report}")

        # Without the linker's list the check sees nothing and must say so.
        folder = os.path.join(tmp, "for-fuzzing")
        result = check(folder, os.path.join(folder, "absent.inputs"))
        if result.returncode != 1 or "absent.inputs: missing" not in result.stderr:
            failures.append(f"missing dependency file: got {result.returncode}:\n{result.stdout}{result.stderr}")

    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
