#!/usr/bin/env python3
"""Test of layercheck.py: each kind of fault planted in a scratch engine tree.

The calls are checked on an archive built from the scratch sources with the
compiler and archiver named by CXX and AR (c++ and ar by default).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layercheck.py")

# A clean tree: the public header, a storage module and a search module that
# looks down at it. Plain C names keep the symbols readable in the messages.
CLEAN = {
    "vekt.h": "#pragma once\n",
    "storage/low.h": '#pragma once\n#include "vekt.h"\nextern "C" int low();\n',
    "storage/low.cpp": '#include "storage/low.h"\n\nextern "C" int low() { return 1; }\n',
    "search/high.h": "#pragma once\n#include <cstdint>\nextern \"C\" int high();\n",
    "search/high.cpp": '#include "search/high.h"\n\n#include "storage/low.h"\n\n'
                       'extern "C" int high() { return low() + 1; }\n',
}


class LayerCheckTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="layercheck")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def plant(self, changes):
        """Writes the clean tree with the changed files (None: left out)."""
        engine = os.path.join(self.dir, "engine")
        shutil.rmtree(engine, True)
        files = dict(CLEAN)
        files.update(changes)
        for rel, text in files.items():
            if text is None:
                continue
            path = os.path.join(engine, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return engine, [rel for rel, text in files.items() if text is not None]

    def archive(self, engine, files):
        """The tree's sources compiled into an archive, members named as CMake names them."""
        cxx, ar = os.environ.get("CXX", "c++"), os.environ.get("AR", "ar")
        objects = []
        for rel in sorted(files):
            if rel.endswith((".cpp", ".cc")):
                obj = os.path.join(self.dir, os.path.basename(rel) + ".o")
                subprocess.run([cxx, "-c", "-I", engine, os.path.join(engine, rel), "-o", obj], check=True)
                objects.append(obj)
        lib = os.path.join(self.dir, "libvekt.a")
        if os.path.exists(lib):
            os.remove(lib)
        subprocess.run([ar, "rcs", lib] + objects, check=True)
        return lib

    def check(self, changes, calls=False):
        engine, files = self.plant(changes)
        args = [sys.executable, CHECK, engine]
        if calls:
            args += ["--archive", self.archive(engine, files)]
        run = subprocess.run(args, capture_output=True, text=True)
        return run.returncode, run.stdout.splitlines()

    def test_clean_tree_passes(self):
        for calls in (False, True):
            code, out = self.check({}, calls)
            self.assertEqual(code, 0, out)
            self.assertEqual(out, ["layers: 5 engine files, no include up%s, no circle" %
                                   (", no call up" if calls else "")])

    def test_include_faults(self):
        # A storage file outside every circle looks up.
        pool = '#include "storage/low.h"\n'
        cases = [
            ("upward, quoted", {"storage/pool.cpp": pool + '#include "search/high.h"\n'},
             ["engine/storage/pool.cpp:2: storage/pool.cpp (storage) includes search/high.h of the higher "
              "layer search"]),
            ("upward, angle brackets", {"storage/pool.cpp": pool + "#include <search/high.h>\n"},
             ["engine/storage/pool.cpp:2: storage/pool.cpp (storage) includes search/high.h of the higher "
              "layer search"]),
            ("upward from the public header",
             {"storage/types.h": "#pragma once\n", "vekt.h": '#pragma once\n#include "storage/types.h"\n'},
             ["engine/vekt.h:2: vekt.h (public header) includes storage/types.h of the higher layer storage"]),
            ("upward into a circle",
             {"storage/low.cpp": CLEAN["storage/low.cpp"] + '#include "search/high.h"\n'},
             ["engine/storage/low.cpp:4: storage/low.cpp (storage) includes search/high.h of the higher "
              "layer search",
              "engine/storage/low.cpp:4: include circle through headers: storage/low.cpp -> search/high.h, "
              "search/high.cpp -> storage/low.h"]),
            ("upward, no blank before the name", {"storage/pool.cpp": pool + "#include<search/high.h>\n"},
             ["engine/storage/pool.cpp:2: storage/pool.cpp (storage) includes search/high.h of the higher "
              "layer search"]),
            ("upward, angle brackets through a parent folder",
             {"storage/pool.cpp": pool + "#include <storage/../search/high.h>\n"},
             ['engine/storage/pool.cpp:2: include "search/high.h" by its path from engine/',
              "engine/storage/pool.cpp:2: storage/pool.cpp (storage) includes search/high.h of the higher "
              "layer search"]),
            ("upward, angle brackets from the current folder",
             {"storage/pool.cpp": pool + "#include <./search/high.h>\n"},
             ['engine/storage/pool.cpp:2: include "search/high.h" by its path from engine/',
              "engine/storage/pool.cpp:2: storage/pool.cpp (storage) includes search/high.h of the higher "
              "layer search"]),
            ("upward, quoted from beside the file", {"storage/pool.cpp": pool + '#include "../search/high.h"\n'},
             ['engine/storage/pool.cpp:2: include "search/high.h" by its path from engine/',
              "engine/storage/pool.cpp:2: storage/pool.cpp (storage) includes search/high.h of the higher "
              "layer search"]),
            ("the generated parser header from a lower layer",
             {"storage/pool.cpp": pool + '#include "query.tab.h"\n', "text/lines.cpp": "#include <query.tab.h>\n"},
             ["engine/storage/pool.cpp:2: storage/pool.cpp (storage) includes query.tab.h of the higher "
              "layer query",
              "engine/text/lines.cpp:1: text/lines.cpp (text) includes query.tab.h of the higher layer query"]),
            ("upward from a folder nested in a layer",
             {"storage/detail/deep.h": '#pragma once\n#include "search/high.h"\n'},
             ["engine/storage/detail/deep.h:2: storage/detail/deep.h (storage) includes search/high.h of the "
              "higher layer search"]),
            ("upward from a fragment of another extension", {"storage/codes.inc": "#include <search/high.h>\n"},
             ["engine/storage/codes.inc:1: storage/codes.inc (storage) includes search/high.h of the higher "
              "layer search"]),
            ("a folder that is no layer", {"util/bits.h": "#pragma once\n"},
             ["engine/util/bits.h:1: util/bits.h lies in no layer (storage, text, query, search, library)"]),
            ("not by its path", {"search/high.cpp": '#include "high.h"\n'},
             ['engine/search/high.cpp:1: include "search/high.h" by its path from engine/']),
            ("a base name that two layers share is the one beside the file",
             {"storage/util.h": "#pragma once\n", "search/util.h": "#pragma once\n",
              "storage/pool.cpp": '#include "util.h"\n', "search/find.cpp": '#include "util.h"\n'},
             ['engine/storage/pool.cpp:1: include "storage/util.h" by its path from engine/',
              'engine/search/find.cpp:1: include "search/util.h" by its path from engine/']),
            ("files in a circle",
             {"search/a.h": '#pragma once\n#include "search/b.h"\n',
              "search/b.h": '#pragma once\n#include "search/a.h"\n'},
             ["engine/search/a.h:1: include circle: search/a.h -> search/b.h"]),
            ("modules in a circle through their headers",
             {"search/a.h": "#pragma once\n", "search/a.cpp": '#include "search/a.h"\n#include "search/b.h"\n',
              "search/b.h": "#pragma once\n", "search/b.cpp": '#include "search/b.h"\n#include <search/a.h>\n'},
             ["engine/search/a.cpp:2: include circle through headers: search/a.cpp -> search/b.h, "
              "search/b.cpp -> search/a.h"]),
        ]
        for name, changes, faults in cases:
            with self.subTest(name):
                code, out = self.check(changes)
                self.assertEqual(code, 1, out)
                self.assertEqual(out, faults)

    def test_system_headers_in_angle_brackets_are_no_engine_files(self):
        # <cstdint> in search/high.h, and a system header that shares an
        # engine header's base name.
        code, out = self.check({"search/high.cpp": CLEAN["search/high.cpp"] + "#include <low.h>\n"})
        self.assertEqual((code, out), (0, ["layers: 5 engine files, no include up, no circle"]))

    def test_files_within_their_layers_pass(self):
        # The generated parser header from the query layer and above, a file
        # nested in a layer included by its path, a fragment included from its
        # own layer; documents and build scripts are not read.
        code, out = self.check({
            "query/parse.cpp": '#include "query.tab.h"\n',
            "search/detail/deep.h": '#pragma once\n#include "storage/low.h"\n#include <query.tab.h>\n',
            "search/codes.inc": "#include <search/detail/deep.h>\n",
            "search/high.cpp": CLEAN["search/high.cpp"] + '#include "search/codes.inc"\n',
            "storage/README.md": '#include "search/high.h"\n',
            "CMakeLists.txt": "# #include <search/high.h>\n",
        })
        self.assertEqual((code, out), (0, ["layers: 8 engine files, no include up, no circle"]))

    def test_call_faults(self):
        cases = [
            ("call up",
             {"storage/low.cpp": 'extern "C" int high();\nextern "C" int low() { return high(); }\n',
              "search/high.cpp": 'extern "C" int high() { return 2; }\n'},
             ["engine/storage/low.cpp:1: calls into search/high.cpp of the higher layer search (high)"]),
            ("call up from a source named .cc",
             {"storage/low.cpp": None,
              "storage/low.cc": 'extern "C" int high();\nextern "C" int low() { return high(); }\n',
              "search/high.cpp": 'extern "C" int high() { return 2; }\n'},
             ["engine/storage/low.cc:1: calls into search/high.cpp of the higher layer search (high)"]),
            ("call up from a folder nested in a layer",
             {"storage/detail/deep.cpp": 'extern "C" int high();\nextern "C" int deep() { return high(); }\n'},
             ["engine/storage/detail/deep.cpp:1: calls into search/high.cpp of the higher layer search (high)"]),
            ("calls in a circle, no include between them",
             {"search/a.cpp": 'extern "C" int b();\nextern "C" int a() { return b(); }\n',
              "search/b.cpp": 'extern "C" int a();\nextern "C" int b() { return a(); }\n'},
             ["engine/search/a.cpp:1: call circle: search/a.cpp -> search/b.cpp"]),
        ]
        for name, changes, faults in cases:
            with self.subTest(name):
                code, out = self.check(changes, calls=True)
                self.assertEqual(code, 1, out)
                self.assertEqual(out, faults)


if __name__ == "__main__":
    unittest.main()
