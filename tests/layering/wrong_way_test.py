#!/usr/bin/env python3
"""scripts/check-layers catches an include against the order of YORM's folders.

Builds a small source tree in a temporary folder, with a compilation database
that passes Shared/src/YORM as the include folder, and runs the checker on it:
first with includes and library links that point down only (it passes), then
with includes that point up or sideways inside YORM and a library that links
one above it (it fails and names each one by file, line and both folders).  The expected lines are written out here by hand.
"""

import json
import os
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")

# file -> its text; every include here points down the order.
GOOD = {
    "Shared/src/YORM/foundation/Base.h": "#pragma once\n",
    "Shared/src/YORM/pixels/Tile.h": '#pragma once\n#include "foundation/Base.h"\n',
    "Shared/src/YORM/paths/Path.h": '#pragma once\n#include "foundation/Base.h"\n',
    "Shared/src/YORM/colour/engine/Stage.h": '#pragma once\n#include "pixels/Tile.h"\n',
    "Shared/src/YORM/colour/Transform.h": '#pragma once\n#include "colour/engine/Stage.h"\n',
    "Shared/src/YORM/engine/Engine.cpp": ('#include "engine/Engine.h"\n#include "colour/Transform.h"\n'
                                          '#include <vector>\n'),
    "Shared/src/YORM/engine/Engine.h": '#pragma once\n#include "paths/Path.h"\n',
    "Shared/src/YORM/dialogs/Window.h": '#pragma once\n#include "engine/Engine.h"\n',
    "Shared/src/YORM/engine/CMakeLists.txt": "kelvane_library(yorm_engine DEPS yorm_colour yorm_paths toolbox)\n",
    "Shared/src/YORM/colour/engine/CMakeLists.txt": "kelvane_library(yorm_colour_engine DEPS yorm_pixels)\n",
}

# Wrong-way includes and links added to the good tree, with the line the checker must
# print for each.
BAD = {
    # up: the pixel store reaching the dialogs
    "Shared/src/YORM/pixels/Tile.h": ('#pragma once\n#include "foundation/Base.h"\n#include "dialogs/Window.h"\n',
                                      "Shared/src/YORM/pixels/Tile.h:3: YORM folder pixels includes dialogs, "
                                      "which is not below it: Shared/src/YORM/dialogs/Window.h"),
    # sideways: two folders of one rank
    "Shared/src/YORM/paths/Path.h": ('#pragma once\n#include "pixels/Tile.h"\n',
                                     "Shared/src/YORM/paths/Path.h:2: YORM folder paths includes pixels, "
                                     "which is not below it: Shared/src/YORM/pixels/Tile.h"),
    # a folder inside another is a folder of its own, below its parent
    "Shared/src/YORM/colour/engine/Stage.h": ('#pragma once\n#include "pixels/Tile.h"\n#include "colour/Transform.h"\n',
                                              "Shared/src/YORM/colour/engine/Stage.h:3: YORM folder colour/engine "
                                              "includes colour, which is not below it: "
                                              "Shared/src/YORM/colour/Transform.h"),
    # a library naming a library of a higher folder
    "Shared/src/YORM/pixels/CMakeLists.txt": ("# the tiles\nkelvane_library(yorm_pixels DEPS yorm_foundation\n"
                                              "                yorm_dialogs)\n",
                                              "Shared/src/YORM/pixels/CMakeLists.txt:3: YORM folder pixels links "
                                              "yorm_dialogs, which is not below it"),
}


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    build = os.path.join(root, "build")
    os.makedirs(build, exist_ok=True)
    yorm = os.path.join(root, "Shared/src/YORM")
    commands = [{"directory": build, "file": os.path.join(yorm, "engine/Engine.cpp"),
                 "command": f"c++ -I{yorm} -c {os.path.join(yorm, 'engine/Engine.cpp')}"}]
    with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as f:
        json.dump(commands, f)
    return build


def run(root, build):
    r = subprocess.run([sys.executable, CHECKER, "--root", root, build], capture_output=True, text=True)
    return r.returncode, r.stdout.splitlines()


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        good = os.path.join(tmp, "good")
        code, out = run(good, write_tree(good, GOOD))
        if code != 0:
            failures.append(f"a tree whose includes and links point down fails ({code}): {out}")

        bad = os.path.join(tmp, "bad")
        files = dict(GOOD)
        files.update({rel: text for rel, (text, _) in BAD.items()})
        code, out = run(bad, write_tree(bad, files))
        if code != 1:
            failures.append(f"a tree with wrong-way includes answers {code}, not 1: {out}")
        for rel, (_, line) in BAD.items():
            if line not in out:
                failures.append(f"missing: {line}\n  in: {out}")
        reported = [l for l in out if l.startswith("Shared/")]
        if len(reported) != len(BAD):
            failures.append(f"{len(reported)} problems reported, {len(BAD)} expected: {reported}")

    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    print("check-layers: wrong-way includes inside YORM are caught")
    return 0


if __name__ == "__main__":
    sys.exit(main())
