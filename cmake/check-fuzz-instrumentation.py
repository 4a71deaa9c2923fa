#!/usr/bin/env python3
"""Checks that every library a fuzz program links is built for fuzzing.

usage: check-fuzz-instrumentation.py [--nm NM] [--root DIR] INPUTS...

Each INPUTS file is the dependency file that the linker wrote for one fuzz
program (`--dependency-file`): the program, then every file the link took
(@FILE names such files, one a line).  The files of the build tree among
them (a path relative to the link's folder DIR, or one below it: the
project's static libraries, and the objects of its object libraries and of
the program itself, taken together by the target folder `<target>.dir` that
holds them; not the system's) must hold the three kinds of instrumentation
that a fuzzing run needs:

  address      AddressSanitizer's checks      (references to __asan_report_*)
  undefined    UBSan's checks                 (references to __ubsan_handle_*)
  coverage     libFuzzer's edge counters      (__sanitizer_cov_8bit_counters_init)

A library that defines no function of its own (constant data only) has
nothing to instrument and is passed over.  A missing or empty dependency
file fails too: the check would otherwise see nothing.  Exits 1 naming each
library and what it lacks, with the programs that link it.
"""

import argparse
import os
import subprocess
import sys

# Each kind, and what a symbol's name begins with that only its
# instrumentation brings.
KINDS = (
    ("address", "__asan_report_"),
    ("undefined", "__ubsan_handle_"),
    ("coverage", "__sanitizer_cov_8bit_counters_init"),
)


def link_inputs(depfile):
    """The program and the inputs of its link, from a make-style rule."""
    with open(depfile, encoding="utf-8") as f:
        text = f.read()
    # The first rule: "program: input \<newline> input ...".
    rule = text.split("\n\n", 1)[0].replace("\\\n", " ")
    target, _, rest = rule.partition(":")
    return target.strip(), rest.split()


def library_of(path):
    """The library a linked file belongs to: an archive is one; an object
    belongs to the target folder (`<target>.dir`) it was compiled into."""
    if path.endswith(".a"):
        return path
    parts = path.split(os.sep)
    for i, part in enumerate(parts):
        if part.endswith(".dir"):
            return os.sep.join(parts[: i + 1])
    return path


def instrumentation(files, nm):
    """For each library, (defines a function, the kinds found), from one
    run of nm over all their files (`files`: file -> library)."""
    out = subprocess.run([nm, "-A", "-P"] + sorted(files), check=True, capture_output=True, text=True).stdout
    has_code = set()
    found = {}
    for line in out.splitlines():
        # "file: name type ..." or "archive[member]: name type ...".
        where, sep, symbol = line.partition(": ")
        if not sep:
            continue
        if where.endswith("]"):
            where = where[: where.index("[")]
        library = files.get(where)
        fields = symbol.split(" ", 2)
        if library is None or len(fields) < 2:
            continue
        # A global or weak function (template and inline ones are weak).
        if fields[1] in ("T", "W"):
            has_code.add(library)
        for kind, prefix in KINDS:
            if fields[0].startswith(prefix):
                found.setdefault(library, set()).add(kind)
    return {library: (library in has_code, found.get(library, set())) for library in set(files.values())}


def main():
    parser = argparse.ArgumentParser(fromfile_prefix_chars="@")
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--root", default=".", help="the folder the links ran in (the build tree)")
    parser.add_argument("inputs", nargs="+")
    args = parser.parse_args()
    root = os.path.realpath(args.root)

    problems = []
    files = {}  # file -> the library it belongs to
    linked_by = {}  # library -> the programs that link it
    for depfile in args.inputs:
        if not os.path.exists(depfile):
            problems.append(f"{depfile}: missing (was the program linked with --dependency-file?)")
            continue
        program, inputs = link_inputs(depfile)
        ours = []
        for item in inputs:
            full = os.path.realpath(os.path.join(root, item))
            if full.startswith(root + os.sep) and (full.endswith(".a") or full.endswith(".o")):
                ours.append(full)
        if not ours:
            problems.append(f"{depfile}: names no library of the build tree")
        for full in ours:
            files[full] = library_of(full)
            linked_by.setdefault(files[full], set()).add(os.path.basename(program))

    checked = 0
    found = instrumentation(files, args.nm) if files else {}
    for library in sorted(linked_by):
        has_code, kinds = found[library]
        if not has_code:
            continue
        checked += 1
        missing = [kind for kind, _ in KINDS if kind not in kinds]
        if missing:
            programs = sorted(linked_by[library])
            shown = ", ".join(programs[:5]) + (f" and {len(programs) - 5} more" if len(programs) > 5 else "")
            problems.append(f"{os.path.relpath(library, root)}: no {', no '.join(missing)} instrumentation "
                            f"(linked by {shown})")

    if problems:
        print("fuzz instrumentation check failed: every library a fuzz program links must be built with "
              "-fsanitize=address,undefined,fuzzer-no-link", file=sys.stderr)
        for p in problems:
            print("  " + p, file=sys.stderr)
        return 1
    print(f"fuzz instrumentation check: the {checked} libraries (the programs' own objects included) "
          f"that {len(args.inputs)} fuzz programs link hold the address, undefined and coverage instrumentation")
    return 0


if __name__ == "__main__":
    sys.exit(main())
