#!/usr/bin/env python3
"""Structure check of the engine's layers.

The engine's folders are layers, lowest first: storage, text, query, search,
library; a folder nested in a layer belongs to it, and a file in any other
folder is a fault. The public header vekt.h lies below them all. Every file
is read whatever its extension (fragments such as .inc too), but for the
documents and build scripts. A file may include headers of its own layer
and of lower ones only, and engine headers are included by their path from
engine/ in normal form ("storage/book.h"); both include forms, "..." and
<...>, are read, and a path such as <storage/../search/x.h> counts as the
file it reaches. The parser header that bison generates from query/query.y
(query.tab.h, in the build tree) belongs to the query layer. No files include
one another in a circle, nor do modules (a source and its header, named
alike) through their headers.

  layercheck.py ENGINE_DIR               check the includes of every source
  layercheck.py ENGINE_DIR --archive LIB also check the calls between the
                                         objects of the built library (nm):
                                         none up, and no circle of files
  layercheck.py ENGINE_DIR --view        print the include edges by layer

Every fault is printed as FILE:LINE: message; the exit status is 1 when there
is one.
"""
import argparse
import os
import posixpath
import re
import subprocess
import sys

LAYERS = ["storage", "text", "query", "search", "library"]
# Files that hold no code: documents and build scripts.
NOT_SOURCE = (".md", ".txt", ".cmake")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
# Headers the build generates beside engine/ on the include path, by layer.
GENERATED = {"query.tab.h": "query"}


def layer_of(rel):
    """Layer index of an engine path (relative to engine/); -1 below all."""
    if rel in GENERATED:
        return LAYERS.index(GENERATED[rel])
    top = rel.split("/", 1)[0]
    return LAYERS.index(top) if "/" in rel and top in LAYERS else -1


def layer_name(index):
    return LAYERS[index] if index >= 0 else "public header"


def engine_files(engine):
    """Every file of the engine that may hold code, by its path from engine/."""
    files = []
    for folder, dirs, names in os.walk(engine):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        rel = os.path.relpath(folder, engine)
        for name in sorted(names):
            if name.startswith(".") or name.endswith(NOT_SOURCE):
                continue
            files.append(name if rel == "." else os.path.join(rel, name).replace(os.sep, "/"))

    def order(f):  # the public header, the layers lowest first, any other folder
        top = f.split("/", 1)[0] if "/" in f else None
        return (-1 if top is None else LAYERS.index(top) if top in LAYERS else len(LAYERS), f)

    return sorted(files, key=order)


def check_folders(files, faults):
    for f in files:
        if "/" in f and f.split("/", 1)[0] not in LAYERS:
            faults.append("engine/%s:1: %s lies in no layer (%s)" % (f, f, ", ".join(LAYERS)))


def include_edges(engine, files):
    """(file, line, included file, written by path) of every engine include.

    A quoted name is found beside the including file first, as the compiler
    finds it, then from engine/; one that names a single engine file by its
    base name alone counts too. The <...> form is only searched from engine/
    (and the build's generated headers). A path counts as the file it
    reaches; it is written by path when it is that file's path itself.
    """
    known = set(files) | set(GENERATED)
    by_name = {}
    for f in files:
        by_name.setdefault(os.path.basename(f), []).append(f)
    edges = []
    for f in files:
        with open(os.path.join(engine, f), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                written = m.group(1) or m.group(2)
                places = [posixpath.normpath(written)]
                if m.group(1):
                    places.insert(0, posixpath.normpath(posixpath.join(posixpath.dirname(f), written)))
                found = next((p for p in places if p in known), None)
                if found:
                    edges.append((f, number, found, written == found))
                elif m.group(1) and len(by_name.get(os.path.basename(written), [])) == 1:
                    edges.append((f, number, by_name[os.path.basename(written)][0], False))
    return edges


def module_of(rel):
    """A source and its header form one module: the path without extension."""
    return os.path.splitext(rel)[0]


def find_cycles(nodes, succ):
    """Strongly connected components with more than one node (Tarjan)."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in succ.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1 or v in succ.get(v, ()):
                out.append(sorted(comp))

    sys.setrecursionlimit(10000)
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return out


def check_includes(engine, files, faults):
    succ = {}
    edges = include_edges(engine, files)
    for f, line, target, qualified in edges:
        where = "engine/%s:%d" % (f, line)
        if not qualified:
            faults.append('%s: include "%s" by its path from engine/' % (where, target))
        if layer_of(target) > layer_of(f):
            faults.append("%s: %s (%s) includes %s of the higher layer %s" %
                          (where, f, layer_name(layer_of(f)), target, layer_name(layer_of(target))))
        succ.setdefault(f, set()).add(target)
    reported = []
    for comp in find_cycles(files, succ):
        faults.append("engine/%s:1: include circle: %s" % (comp[0], " -> ".join(comp)))
        reported.append({module_of(f) for f in comp})
    # Modules whose sources include one another's headers depend on one
    # another as much as files in a circle do.
    msucc = {}
    for f, line, target, qualified in edges:
        if module_of(f) != module_of(target):
            msucc.setdefault(module_of(f), set()).add(module_of(target))
    for comp in find_cycles({module_of(f) for f in files}, msucc):
        if set(comp) in reported:
            continue
        inside = [(f, line, target) for f, line, target, qualified in edges
                  if module_of(f) in comp and module_of(target) in comp and module_of(f) != module_of(target)]
        f, line, target = inside[0]
        faults.append("engine/%s:%d: include circle through headers: %s" %
                      (f, line, ", ".join("%s -> %s" % (a, b) for a, _, b in inside)))


def member_layer(member, sources):
    stem = member[:-2] if member.endswith(".o") else member
    if stem in sources:
        return layer_of(sources[stem])
    if stem.startswith("query.tab."):  # the parser bison generates from query/query.y
        return LAYERS.index("query")
    return None


def check_calls(engine, files, archive, faults):
    # Archive members are named after their source's base name.
    sources = {os.path.basename(f): f for f in files}
    out = subprocess.run(["nm", "-A", "--defined-only", archive], capture_output=True, text=True).stdout
    defined = {}
    for row in out.splitlines():
        parts = row.split()
        if len(parts) >= 3 and parts[-2] in "TtWwDdBbRrVv" and parts[-2].isupper():
            member = parts[0].rsplit(":", 2)[-2]
            defined.setdefault(parts[-1], member)
    out = subprocess.run(["nm", "-A", "--undefined-only", archive], capture_output=True, text=True).stdout
    # The parser that bison generates from query/query.y and the actions in
    # query/parse.cpp call each other: one module.
    grammar = {"query.tab.cpp.o": "parse.cpp.o"}
    succ, seen = {}, set()
    for row in out.splitlines():
        parts = row.split()
        if len(parts) < 2:
            continue
        member = parts[0].rsplit(":", 2)[-2]
        member = grammar.get(member, member)
        owner = defined.get(parts[-1])
        owner = grammar.get(owner, owner)
        if not owner or owner == member or (member, owner) in seen:
            continue
        seen.add((member, owner))
        succ.setdefault(member, set()).add(owner)
        lower, upper = member_layer(member, sources), member_layer(owner, sources)
        if lower is not None and upper is not None and upper > lower:
            name = sources.get(member[:-2], member)
            faults.append("engine/%s:1: calls into %s of the higher layer %s (%s)" %
                          (name, sources.get(owner[:-2], owner), layer_name(upper), parts[-1]))
    for comp in find_cycles(set(succ) | {o for s in succ.values() for o in s}, succ):
        faults.append("engine/%s:1: call circle: %s" %
                      (sources.get(comp[0][:-2], comp[0]), " -> ".join(sources.get(m[:-2], m) for m in comp)))


def view(engine, files):
    for f, line, target, qualified in include_edges(engine, files):
        print("%-13s %-26s -> %s" % (layer_name(layer_of(f)), f, target))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("engine")
    ap.add_argument("--archive", help="the built engine library, to check calls as well")
    ap.add_argument("--view", action="store_true", help="print the include edges")
    args = ap.parse_args()
    files = engine_files(args.engine)
    if args.view:
        view(args.engine, files)
        return 0
    faults = []
    check_folders(files, faults)
    check_includes(args.engine, files, faults)
    if args.archive:
        check_calls(args.engine, files, args.archive, faults)
    for fault in faults:
        print(fault)
    if not faults:
        print("layers: %d engine files, no include up%s, no circle" %
              (len(files), ", no call up" if args.archive else ""))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
