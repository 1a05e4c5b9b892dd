#!/usr/bin/env python3
"""Fails when an include under src/ reaches a floor above its own.

Floors, bottom up: core, domain, data, features, shell, app. Each floor includes only
itself and those below. The shell also reads the composition root's providers
(app/composition), which it is handed. The features still reach those providers too; their
includes are listed one by one in layer_allowances.txt, and the list may only shrink: an
entry that no longer matches an include fails as well.
"""
import argparse
import os
import re
import sys

FLOORS = ["core", "domain", "data", "features", "shell", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def floor_of(path):
    top = path.split("/", 1)[0]
    return top if top in FLOORS else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    src = os.path.join(args.root, "src")
    allowance_file = os.path.join(args.root, "scripts", "layer_allowances.txt")
    allowed = set()
    if os.path.exists(allowance_file):
        with open(allowance_file, encoding="utf-8") as lines:
            for line in lines:
                line = line.split("#", 1)[0].strip()
                if line:
                    allowed.add(tuple(line.split()))
    used = set()
    faults = []
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(folder, name), src).replace(os.sep, "/")
            own = floor_of(path)
            if own is None:
                continue
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1)
                    reached = floor_of(target)
                    if reached is None or FLOORS.index(reached) <= FLOORS.index(own):
                        continue
                    if own == "shell" and target.startswith("app/composition/"):
                        continue
                    if (path, target) in allowed:
                        used.add((path, target))
                        continue
                    faults.append(f"src/{path}:{number}: the {own} floor includes \"{target}\" from the {reached} floor above it")
    for path, target in sorted(allowed - used):
        faults.append(f"scripts/layer_allowances.txt: src/{path} no longer includes \"{target}\"; remove the entry")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s); floors bottom up: {', '.join(FLOORS)}")
        return 1
    print("layers hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
