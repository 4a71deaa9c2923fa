#!/usr/bin/env python3
"""The fuzz instrumentation check, over small programs linked here with
known flags: it names exactly the instrumentation an archive member lacks,
finds one plain member in an archive built for fuzzing (under a name of its
own or under the name of an instrumented member), passes members built for
fuzzing and members without code, and fails without the linker's dependency
file and when what the programs link holds no code at all.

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
# Code that no program calls: its member is linked with the archive all the same.
HELPER = "int kfic_twice(const int* v) { return 2 * v[0]; }\n"
DATA = "const int kfic_table[4] = {1, 2, 3, 4};\n"
EMPTY = "/* nothing */\n"
# Code in which UBSan finds nothing to check (unsigned arithmetic wraps):
# built with it, the unit refers to no __ubsan_ function.
QUIET = "unsigned kfic_quiet(unsigned a, unsigned b) { return a * 3u + (b ^ a); }\n"
MAIN = """
int kfic_sum(const int* v, int n);
extern const int kfic_table[4];
int main(int argc, char** argv) {
  return kfic_sum(kfic_table, 4) - 10 + argc - 1 + (argv[0] == 0);
}
"""

FUZZ = ["-fsanitize=address,undefined,fuzzer-no-link"]
RECORDED = ["-frecord-command-line"]
SAN = ["-fsanitize=address,undefined"]


def run(cmd, cwd):
    subprocess.run(cmd, cwd=cwd, check=True, capture_output=True, text=True)


def compile_unit(folder, name, text, flags):
    """Compiles `text` as `name`.c in `folder` into `name`.o; answers the
    object's path relative to `folder`."""
    os.makedirs(os.path.join(folder, os.path.dirname(name)), exist_ok=True)
    with open(os.path.join(folder, name + ".c"), "w", encoding="utf-8") as f:
        f.write(text)
    run([CLANG, "-O0", "-c", name + ".c", "-o", name + ".o"] + flags, folder)
    return name + ".o"


def build(folder, library_flags, members=(), outside=None):
    """Links prog from main.o (built for fuzzing), lib.a (lib.o: kfic_sum,
    built with `library_flags`, then `members`: (name, text, flags), a name
    with a folder giving a member of the same file name from elsewhere) and
    data.a (the table, built plain).  With `outside`, main.o and lib.a are
    made there, outside the build tree `folder`.  Answers the dependency
    file."""
    os.makedirs(folder)
    libs = outside or folder
    os.makedirs(libs, exist_ok=True)
    objects = [compile_unit(libs, "lib", LIBRARY, library_flags)]
    objects += [compile_unit(libs, name, text, flags) for name, text, flags in members]
    compile_unit(libs, "main", MAIN, FUZZ)
    compile_unit(folder, "data", DATA, [])
    run(["ar", "rcs", "lib.a"] + objects, libs)
    run(["ar", "rcs", "data.a", "data.o"], folder)
    # The program links the sanitizer runtimes, as the fuzz programs do.
    run([CLANG, os.path.join(libs, "main.o"), os.path.join(libs, "lib.a"), "data.a", "-o", "prog",
         "-Wl,--dependency-file=prog.inputs"] + FUZZ, folder)
    return os.path.join(folder, "prog.inputs")


def check(folder, depfile):
    return subprocess.run([sys.executable, CHECK, "--root", folder, depfile], capture_output=True, text=True)


def main():
    failures = []
    plain_all = "no address, no undefined, no coverage instrumentation"
    cases = [
        # name, flags of lib.c, further members of lib.a, the units blamed
        # (with what they lack) and the units not to be blamed
        ("plain", [], (), [f"lib.a[lib.o]: {plain_all}"], ["data.a", "main.o"]),
        ("sanitizers only", SAN, (), ["lib.a[lib.o]: no coverage instrumentation"], ["data.a", "main.o"]),
        ("no address", ["-fsanitize=undefined,fuzzer-no-link"], (), ["lib.a[lib.o]: no address instrumentation"],
         ["data.a", "main.o"]),
        ("no undefined", ["-fsanitize=address,fuzzer-no-link"], (), ["lib.a[lib.o]: no undefined instrumentation"],
         ["data.a", "main.o"]),
        # One plain member among members built for fuzzing.
        ("one plain member", FUZZ, (("helper", HELPER, []),), [f"lib.a[helper.o]: {plain_all}"],
         ["lib.a[lib.o]", "data.a", "main.o"]),
        # A plain member that has the file name of one built for fuzzing.
        ("a plain member of the same name", FUZZ, (("other/lib", HELPER, []),),
         [f"lib.a[lib.o] (number 2 of that name): {plain_all}"], ["lib.a[lib.o]:", "data.a", "main.o"]),
        ("for fuzzing", FUZZ, (("helper", HELPER, FUZZ),), [], []),
        # A unit without UBSan's calls passes when the command line it
        # records asks for the undefined checks (the optimiser, or the code,
        # left them nothing to check), and only then.
        ("nothing to check, recorded", FUZZ, (("quiet", QUIET, FUZZ + RECORDED),), [], []),
        ("nothing to check, recorded at -O1", FUZZ, (("quiet", QUIET, FUZZ + RECORDED + ["-O1"]),), [], []),
        ("nothing to check, not recorded", FUZZ, (("quiet", QUIET, FUZZ),),
         ["lib.a[quiet.o]: no undefined instrumentation"], ["lib.a[lib.o]", "data.a", "main.o"]),
        ("recorded without the undefined checks", FUZZ,
         (("quiet", QUIET, ["-fsanitize=address,fuzzer-no-link"] + RECORDED),),
         ["lib.a[quiet.o]: no undefined instrumentation"], ["lib.a[lib.o]", "data.a", "main.o"]),
        ("recorded with the undefined checks turned off", FUZZ,
         (("quiet", QUIET, FUZZ + RECORDED + ["-fno-sanitize=undefined"]),),
         ["lib.a[quiet.o]: no undefined instrumentation"], ["lib.a[lib.o]", "data.a", "main.o"]),
        ("plain, recorded", FUZZ, (("quiet", QUIET, RECORDED),), [f"lib.a[quiet.o]: {plain_all}"],
         ["lib.a[lib.o]", "data.a", "main.o"]),
        # Members without code need no instrumentation, whatever their flags.
        ("members without code", FUZZ, (("table", DATA.replace("kfic_table", "kfic_other"), []),
                                        ("empty", EMPTY, []), ("empty-fuzz", EMPTY, FUZZ)), [], []),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        for name, library_flags, members, blamed, spared in cases:
            folder = os.path.join(tmp, name.replace(" ", "-"))
            result = check(folder, build(folder, library_flags, members))
            report = result.stdout + result.stderr
            if not blamed:
                if result.returncode != 0:
                    failures.append(f"{name}: the check failed what is built for fuzzing or has no code:\n{report}")
                continue
            for unit in blamed:
                if result.returncode != 1 or unit + " (linked by prog)" not in report:
                    failures.append(f"{name}: expected exit 1 and '{unit}', got {result.returncode}:\n{report}")
            for unit in spared:
                if unit in report:
                    failures.append(f"{name}: the check blamed {unit}, without code or built for fuzzing:\n{report}")

        # Without the linker's list the check sees nothing and must say so.
        folder = os.path.join(tmp, "for-fuzzing")
        result = check(folder, os.path.join(folder, "absent.inputs"))
        if result.returncode != 1 or "absent.inputs: missing" not in result.stderr:
            failures.append(f"missing dependency file: got {result.returncode}:\n{result.stdout}{result.stderr}")

        # A program whose files of the build tree hold no code (its code
        # built elsewhere): nothing can be checked, and the check must say so.
        folder = os.path.join(tmp, "no-code")
        result = check(folder, build(folder, FUZZ, outside=os.path.join(tmp, "elsewhere")))
        if result.returncode != 1 or "no object or archive member with code was found" not in result.stderr:
            failures.append(f"no code in the build tree: got {result.returncode}:\n{result.stdout}{result.stderr}")

    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
