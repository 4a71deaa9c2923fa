#!/usr/bin/env python3
"""Checks that everything a fuzz program links is built for fuzzing.

usage: check-fuzz-instrumentation.py [--nm NM] [--ar AR] [--root DIR] INPUTS...

Each INPUTS file is the dependency file that the linker wrote for one fuzz
program (`--dependency-file`): the program, then every file the link took
(@FILE names such files, one a line).  The files of the build tree among
them (a path relative to the link's folder DIR, or one below it: the
project's static libraries, and the objects of its object libraries and of
the program itself; not the system's) are checked unit by unit: each object
file, and each member of each archive (an archive whose other members are
built for fuzzing does not cover for one that is not).  Every unit that
defines a function must hold the three kinds of instrumentation that a
fuzzing run needs, each found by a symbol that only that instrumentation
makes the unit refer to:

  address      AddressSanitizer    (__asan_*: its checks, and the module
                                    constructor every such unit has)
  undefined    UBSan's checks      (__ubsan_*)
  coverage     libFuzzer's edge counters
                                   (__sanitizer_cov_8bit_counters_init)

A unit that defines no function (constant data only, or nothing: an empty
unit) has no code to instrument and is passed over; the constructors that
the sanitizers themselves add to every unit (asan.module_ctor ...) are not
its functions.  UBSan leaves no call in a unit in which it found nothing to
check, or whose checks the optimiser proved needless (at -O1 a unit of
plain arithmetic on vectors keeps none).  Such a unit is told from one
built without UBSan by the command line the compiler recorded in it
(-frecord-command-line, section .GCC.command.line, which the fuzz tree
compiles with): it passes when that command line asks for the undefined
checks, and is named when it records none or one without them.

The check fails (exit 1, naming each unit, archive[member], and what it
lacks, with the programs that link it) on a unit without its
instrumentation, on a missing or empty dependency file, and when it finds
no unit with code at all: it would otherwise pass having seen nothing.
"""

import argparse
import os
import struct
import subprocess
import sys

# Each kind, and what a symbol's name begins with that only its
# instrumentation brings.
KINDS = (
    ("address", "__asan_"),
    ("undefined", "__ubsan_"),
    ("coverage", "__sanitizer_cov_8bit_counters_init"),
)

# Functions that the instrumentation adds to a unit of its own accord, with
# or without code in it (the sanitizers' module constructors).
ADDED_FUNCTIONS = ("asan.", "sancov.", "ubsan.")


def link_inputs(depfile):
    """The program and the inputs of its link, from a make-style rule."""
    with open(depfile, encoding="utf-8") as f:
        text = f.read()
    # The first rule: "program: input \<newline> input ...".
    rule = text.split("\n\n", 1)[0].replace("\\\n", " ")
    target, _, rest = rule.partition(":")
    return target.strip(), rest.split()


def symbol_blocks(output):
    """nm's POSIX listing cut where it names a file or member ("name:" on a
    line of its own; GNU nm writes an archive's members "archive[member]:",
    llvm-nm "member:"), as (name or None, [(symbol, type)]) in nm's order.
    A listing of one object file names nothing."""
    blocks = []
    for line in output.splitlines():
        if not line.strip():
            continue
        if line.endswith(":") and " " not in line:
            blocks.append((line[:-1], []))
            continue
        fields = line.split()
        if len(fields) < 2:
            continue
        if not blocks:
            blocks.append((None, []))
        blocks[-1][1].append((fields[0], fields[1]))
    return blocks


def archive_members(data):
    """The contents of the members of an archive in the common (GNU/System V)
    format, in their order, leaving out its symbol table and its table of
    long names; None for anything else (a thin archive holds no contents)."""
    if not data.startswith(b"!<arch>\n"):
        return None
    members = []
    at = 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        if header[58:60] != b"`\n":
            return None
        try:
            size = int(header[48:58].decode("ascii").strip())
        except ValueError:
            return None
        name = header[:16].decode("latin-1").rstrip()
        body = data[at + 60:at + 60 + size]
        if len(body) != size:
            return None
        if name not in ("/", "//", "/SYM64/"):
            members.append(body)
        at += 60 + size + (size & 1)
    return members


def recorded_command_line(unit):
    """The command line that the compiler recorded in an ELF object
    (-frecord-command-line: the section .GCC.command.line), as text; None
    when the object records none or cannot be read."""
    if len(unit) < 64 or unit[:4] != b"\x7fELF" or unit[4] != 2 or unit[5] not in (1, 2):
        return None
    order = "<" if unit[5] == 1 else ">"
    shoff, = struct.unpack_from(order + "Q", unit, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from(order + "HHH", unit, 0x3A)
    if shentsize < 64 or shstrndx >= shnum or shoff + shnum * shentsize > len(unit):
        return None

    def section(i):
        name, _, _, _, offset, size = struct.unpack_from(order + "IIQQQQ", unit, shoff + i * shentsize)
        return name, offset, size

    _, names_at, names_size = section(shstrndx)
    if names_at + names_size > len(unit):
        return None
    names = unit[names_at:names_at + names_size]
    for i in range(shnum):
        name, offset, size = section(i)
        end = names.find(b"\0", name)
        if name < len(names) and names[name:end if end >= 0 else len(names)] == b".GCC.command.line":
            if offset + size > len(unit):
                return None
            return unit[offset:offset + size].replace(b"\0", b" ").decode("utf-8", "replace")
    return None


def asks_for_undefined(command_line):
    """Whether a compiler command line leaves the undefined-behaviour checks
    on: the last -fsanitize= or -fno-sanitize= that names them decides."""
    on = False
    for arg in command_line.split():
        for flag, value in (("-fsanitize=", True), ("-fno-sanitize=", False)):
            if arg.startswith(flag) and "undefined" in arg[len(flag):].split(","):
                on = value
    return on


def units_of(path, nm, ar):
    """The units of a linked file, as (display name, symbols, contents): an
    object is one; an archive has one per member, in its order (`ar t`), so
    that two members of the same name are told apart."""
    listing = subprocess.run([nm, "-P", path], check=True, capture_output=True, text=True).stdout
    blocks = symbol_blocks(listing)
    with open(path, "rb") as f:
        data = f.read()
    if not path.endswith(".a"):
        return [(path, [s for _, symbols in blocks for s in symbols], data)]
    members = subprocess.run([ar, "t", path], check=True, capture_output=True, text=True).stdout.split()
    if len(blocks) != len(members):
        raise RuntimeError(f"{path}: nm listed {len(blocks)} members, ar {len(members)}")
    contents = archive_members(data)
    if contents is None or len(contents) != len(members):
        contents = [b""] * len(members)
    units = []
    seen = {}
    for member, (_, symbols), content in zip(members, blocks, contents):
        seen[member] = seen.get(member, 0) + 1
        nth = seen[member]
        name = f"{path}[{member}]" + (f" (number {nth} of that name)" if nth > 1 else "")
        units.append((name, symbols, content))
    return units


def judge(symbols):
    """(defines a function of its own, the kinds of instrumentation found)."""
    has_code = False
    kinds = set()
    for name, kind in symbols:
        if kind in ("T", "t", "W") and not name.startswith(ADDED_FUNCTIONS):
            has_code = True
        for k, prefix in KINDS:
            if name.startswith(prefix):
                kinds.add(k)
    return has_code, kinds


def main():
    parser = argparse.ArgumentParser(fromfile_prefix_chars="@")
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--ar", default="ar")
    parser.add_argument("--root", default=".", help="the folder the links ran in (the build tree)")
    parser.add_argument("inputs", nargs="+")
    args = parser.parse_args()
    root = os.path.realpath(args.root)

    problems = []
    linked_by = {}  # file of the build tree -> the programs that link it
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
            linked_by.setdefault(full, set()).add(os.path.basename(program))

    checked = 0
    for path in sorted(linked_by):
        try:
            units = units_of(path, args.nm, args.ar)
        except (subprocess.CalledProcessError, RuntimeError) as e:
            problems.append(f"{os.path.relpath(path, root)}: cannot be read ({e})")
            continue
        programs = sorted(linked_by[path])
        shown = ", ".join(programs[:5]) + (f" and {len(programs) - 5} more" if len(programs) > 5 else "")
        for name, symbols, content in units:
            has_code, kinds = judge(symbols)
            if not has_code:
                continue
            checked += 1
            if "undefined" not in kinds:
                # Built with UBSan, which found nothing to check here?
                command_line = recorded_command_line(content)
                if command_line is not None and asks_for_undefined(command_line):
                    kinds.add("undefined")
            missing = [kind for kind, _ in KINDS if kind not in kinds]
            if missing:
                problems.append(f"{os.path.relpath(name, root)}: no {', no '.join(missing)} instrumentation "
                                f"(linked by {shown})")
    if checked == 0:
        problems.append("no object or archive member with code was found among what the programs link: "
                        "nothing was checked")

    if problems:
        print("fuzz instrumentation check failed: everything a fuzz program links must be built with "
              "-fsanitize=address,undefined,fuzzer-no-link", file=sys.stderr)
        for p in problems:
            print("  " + p, file=sys.stderr)
        return 1
    one = len(args.inputs) == 1
    linking = "the fuzz program links" if one else f"{len(args.inputs)} fuzz programs link"
    own = "the program's own" if one else "the programs' own"
    print(f"fuzz instrumentation check: the {checked} units with code (objects and archive members, {own} "
          f"included) that {linking} hold the address, undefined and coverage instrumentation")
    return 0


if __name__ == "__main__":
    sys.exit(main())
