#!/usr/bin/env python3
"""Fails when a library includes a layer above it.

The layers, from the bottom: platform, station, scheduler, codecs, modems,
servers, air, app. A library may include its own folder and the layers below it;
resources/ is a bottom layer that anyone may include. Usage:
check_layers.py <source root>
"""
import pathlib
import re
import sys

ORDER = ["platform", "station", "scheduler", "codecs", "modems", "servers", "air", "app"]
ANYONE = {"resources"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([A-Za-z_]+)/')


def allowed(layer):
    if layer == "resources":
        return {"resources"}
    return set(ORDER[: ORDER.index(layer) + 1]) | ANYONE


def main(root):
    root = pathlib.Path(root)
    faults = []
    for layer in ORDER + ["resources"]:
        folder = root / layer
        if not folder.is_dir():
            continue
        ok = allowed(layer)
        for path in sorted(folder.rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                if target in ORDER + ["resources"] and target not in ok:
                    faults.append(f"{path.relative_to(root)}:{number}: {layer}/ includes {target}/")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) reach a layer above their own")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
