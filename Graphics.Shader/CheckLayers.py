#!/usr/bin/env python3
"""Fails when a file of one Graphics.Shader layer includes a header of a layer it does not
depend on (an upward include).

    CheckLayers.py LAYERS_FILE SOURCE_DIR LAYER STAMP

LAYERS_FILE has one line per layer, lowest first: NAME|FOLDER,...|FILE,...|DEPENDENCY,...
A file belongs to the layer that names it in FILE, else to the layer of its folder; a layer may
include its own headers and those of its dependencies, direct or not. The known upward includes
in LayerExceptions.txt are tolerated; that list only ever shrinks.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"Graphics\.Shader/([^"]+)"')


def read_layers(path):
    layers = {}
    order = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            name, folders, files, depends = line.split("|")
            layers[name] = ([x for x in folders.split(",") if x], [x for x in files.split(",") if x],
                            [x for x in depends.split(",") if x])
            order.append(name)
    return layers, order


def owner(path, layers):
    for name, (_, files, _) in layers.items():
        if path in files:
            return name
    folder = os.path.dirname(path) or "."
    for name, (folders, _, _) in layers.items():
        if folder in folders:
            return name
    return None


def closure(name, layers):
    seen = set()
    pending = [name]
    while pending:
        current = pending.pop()
        if current in seen:
            continue
        seen.add(current)
        pending.extend(layers[current][2])
    return seen


def read_exceptions(path):
    allowed = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                source, _, header = line.partition("->")
                allowed.add((source.strip(), header.strip()))
    return allowed


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    layers_path, source_dir, layer, stamp = argv[1:]
    layers, _ = read_layers(layers_path)
    allowed_layers = closure(layer, layers)
    exceptions = read_exceptions(os.path.join(source_dir, "LayerExceptions.txt"))
    errors = []
    folders, files, _ = layers[layer]
    candidates = set(files)
    for folder in folders:
        directory = os.path.join(source_dir, folder)
        for entry in sorted(os.listdir(directory)):
            if entry.endswith((".h", ".cpp", ".inc")):
                candidates.add(os.path.normpath(os.path.join(folder, entry)))
    for path in sorted(candidates):
        if owner(path, layers) != layer:
            continue
        with open(os.path.join(source_dir, path), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = match.group(1)
                target = owner(header, layers)
                if target is None or target in allowed_layers or (path, header) in exceptions:
                    continue
                errors.append(f"Graphics.Shader/{path}:{number}: layer {layer} may not include "
                              f"Graphics.Shader/{header} (layer {target})")
    if errors:
        print("\n".join(errors), file=sys.stderr)
        return 1
    with open(stamp, "w", encoding="utf-8") as f:
        f.write("checked\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
