#!/usr/bin/env python3
"""Fails, naming file, line and include, where a source includes a header of a
layer above its own or of another folder of the same layer, and where two
source folders include each other, inside one layer too.

    python3 scripts/check-layers.py [--root REPOSITORY] [--table TABLE]

The layers are read from cmake/KestraneLayers.txt: "<rank> <folder under apps/>"
per line, lowest first. Every file below apps/*/Sources must lie in a listed
folder: the deepest listed folder holding it is its own, and a listed folder
with listed subfolders holds no unlisted subfolder."""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_table(path):
    rows = []
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        fields = line.split()
        if len(fields) != 2 or not fields[0].isdigit():
            sys.exit(f"{path}:{number}: expected '<rank> <folder>'")
        folder = fields[1].strip("/")
        if "/Sources/" not in "/" + folder + "/":
            sys.exit(f"{path}:{number}: {folder} is not a folder below a Sources folder")
        rows.append((int(fields[0]), folder, folder.split("/Sources/", 1)[1]))
    return rows


def deepest(rows, key, value):
    """The row whose folder (key 1) or include prefix (key 2) is the longest prefix of value."""
    best = None
    for row in rows:
        prefix = row[key]
        if (value == prefix or value.startswith(prefix + "/")) and (best is None or len(prefix) > len(best[key])):
            best = row
    return best


def check(root, rows):
    apps = os.path.join(root, "apps")
    problems = []
    # (folder, folder it includes from) -> the first such include, for the
    # folders that include each other.
    reaches = {}
    for package in sorted(os.listdir(apps)):
        sources = os.path.join(apps, package, "Sources")
        if not os.path.isdir(sources):
            continue
        for folder, _, names in sorted(os.walk(sources)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(folder, name), apps)
                own = deepest(rows, 1, path)
                if own is not None and "/" in path[len(own[1]) + 1:] and any(
                        row[1].startswith(own[1] + "/") for row in rows):
                    # A folder with listed subfolders holds no unlisted ones.
                    own = None
                if own is None:
                    problems.append(f"apps/{path}: its folder is in no layer of the layer table")
                    continue
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as source:
                    lines = source.readlines()
                for number, line in enumerate(lines, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    kind, header = match.groups()
                    if kind == '"':
                        target = os.path.normpath(os.path.join(os.path.dirname(path), header))
                        theirs = deepest(rows, 1, target)
                    else:
                        theirs = deepest(rows, 2, header)
                    if theirs is None:
                        continue
                    shown = f"{kind}{header}{'>' if kind == '<' else kind}"
                    if kind == '<':
                        target = theirs[1] + header[len(theirs[2]):]
                    folders = (os.path.dirname(path), os.path.dirname(target))
                    if folders[0] != folders[1] and folders not in reaches:
                        reaches[folders] = f"apps/{path}:{number} includes {shown}"
                    if theirs is own:
                        continue
                    if theirs[0] > own[0]:
                        problems.append(f"apps/{path}:{number}: includes {shown}, a header of layer {theirs[0]} "
                                        f"({theirs[1]}), above its own layer {own[0]} ({own[1]})")
                    elif theirs[0] == own[0]:
                        problems.append(f"apps/{path}:{number}: includes {shown} of {theirs[1]}, a folder of its "
                                        f"own layer {own[0]}: folders of one layer never include each other")
    for (first, second), include in sorted(reaches.items()):
        if first < second and (second, first) in reaches:
            problems.append(f"apps/{first} and apps/{second} include each other: {include}, and "
                            f"{reaches[(second, first)]}; a type both need goes down to one of them")
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--table")
    arguments = parser.parse_args()
    table = arguments.table or os.path.join(arguments.root, "cmake", "KestraneLayers.txt")
    problems = check(arguments.root, read_table(table))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) break the layers of {table}")
        return 1
    print("the includes keep the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
