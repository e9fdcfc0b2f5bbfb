#!/usr/bin/env python3
"""Fails when a file includes a header of a room it may not use.

The rooms and what each may use are listed in ALLOWED (docs/architecture.md
draws the same picture). An include names a room by its first directory
("bsp/bsp_tree.h"); an include found beside the including file belongs to
the includer's own room; the tools' and benchmarks' own headers, found
through their include directories, belong to those rooms.

    check_includes.py [ROOT]     exit 0: clean; 1: forbidden includes listed
"""
import os
import re
import sys

# Room -> rooms it may include from. A room may always include its own.
# Entries with a slash allow one header only.
ALLOWED = {
    "bsp": {"scene/bsp_switch.h"},
    "harvest": {"bsp", "scene/bsp_switch.h"},
    "scene": {"bsp", "harvest"},
    "offscreen": set(),
    "io": {"offscreen"},
    "explore": {"bsp", "harvest", "scene"},
    "pipeline": {"bsp", "harvest", "scene", "io"},
    "app": {"bsp", "harvest", "scene", "io", "offscreen", "explore", "pipeline"},
    "tools": {"bsp", "harvest", "scene", "io", "offscreen", "explore", "pipeline"},
    "bench": {"bsp", "harvest", "scene", "io", "offscreen", "explore", "pipeline", "tools"},
    "python": {"bsp", "harvest", "scene", "io", "offscreen", "explore", "pipeline", "tools"},
    "fuzz": {"bsp", "harvest", "scene", "io", "pipeline"},
    "tests": {"bsp", "harvest", "scene", "io", "offscreen", "explore", "pipeline", "app", "tools",
              "bench"},
}
# Directories whose headers other rooms reach through include directories.
SEARCH_DIRS = ["tools", "tools/inspect", "bench", "tests"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def room_of(root, path):
    return os.path.relpath(path, root).split(os.sep)[0]


def included_room(root, includer, name):
    if os.path.exists(os.path.join(os.path.dirname(includer), name)):
        return room_of(root, includer), name
    first = name.split("/")[0]
    if first in ALLOWED and os.path.isdir(os.path.join(root, first)):
        return first, name
    for d in SEARCH_DIRS:
        if os.path.exists(os.path.join(root, d, name)):
            return d.split("/")[0], os.path.join(d, name)
    return None, name  # a library's header


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    problems = []
    for room in ALLOWED:
        top = os.path.join(root, room)
        for dirpath, _, files in os.walk(top):
            for f in files:
                if not f.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, f)
                with open(path, encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target, header = included_room(root, path, m.group(1))
                        if target is None or target == room:
                            continue
                        if target in ALLOWED[room] or header in ALLOWED[room]:
                            continue
                        problems.append("%s:%d: %s may not include %s (room %s)" %
                                        (os.path.relpath(path, root), number, room, m.group(1),
                                         target))
    for p in problems:
        print(p)
    if problems:
        print("check_includes: %d forbidden include(s); the rooms and what each may use are in "
              "docs/architecture.md" % len(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
