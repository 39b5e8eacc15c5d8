#!/usr/bin/env python3
"""The core's folders point one way: each may include its own headers, those of
its own layer and those of the layers below, never a layer above.

    main (the entry points) -> shell -> app -> services -> bridge -> common, net

Test code (*_test.cpp, testing/, test_support/, fuzz/) may reach up: a service's
test may start the whole core. Prints every include that points up and exits 1.

    tests/build/include_layers.py SRC_DIR
"""
import os
import re
import sys

LAYERS = {
    "common": 0,
    "net": 0,
    "bridge": 1,
    **{s: 2 for s in ("audio", "dmx", "enttec", "hardware", "logging", "midi", "netdmx", "osc_input",
                      "osc_sender", "project_files", "remote", "update")},
    "app": 3,
    "shell": 4,
    "main": 5,
}
INCLUDE = re.compile(r'\s*#\s*include\s+"([A-Za-z0-9_]+)/')
TEST_DIRS = {"testing", "test_support", "fuzz"}


def is_test(folder_parts, name):
    return name.endswith("_test.cpp") or bool(TEST_DIRS.intersection(folder_parts))


def main(src):
    faults = []
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    for folder in folders:
        if folder not in LAYERS:
            faults.append(f"src/{folder}/ has no layer: add it to {os.path.basename(__file__)}")
            continue
        for path, _, names in os.walk(os.path.join(src, folder)):
            parts = os.path.relpath(path, src).split(os.sep)
            for name in sorted(names):
                if not name.endswith((".h", ".cpp", ".h.in")) or is_test(parts, name):
                    continue
                with open(os.path.join(path, name), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or m.group(1) not in LAYERS:
                            continue
                        target = m.group(1)
                        if LAYERS[target] > LAYERS[folder]:
                            where = os.path.join("src", os.path.relpath(path, src), name)
                            faults.append(f"{where}:{number}: {folder} includes {target}, a layer above it: {line.strip()}")
    for fault in faults:
        print(fault)
    if not faults:
        print(f"{len(folders)} folders, every include points down or sideways")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "src"))
