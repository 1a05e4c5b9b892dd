#!/usr/bin/env python3
"""Fails when an include under src/ reaches a floor above its own.

Floors, bottom up: core, domain, data, features, shell, app. Each floor includes only
itself and those below. The shell also reads the composition root's providers
(app/composition), which it is handed. The features read the providers' declarations in
features/providers; their definitions stay in the composition root.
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
                    faults.append(f"src/{path}:{number}: the {own} floor includes \"{target}\" from the {reached} floor above it")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s); floors bottom up: {', '.join(FLOORS)}")
        return 1
    print("layers hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
