#!/usr/bin/env python3
"""Configuring refuses a library file that includes a header of a library
its DEPS do not reach, naming the file, the include and both libraries; a
test file that includes such a header, another library's test support its
TEST_DEPS do not name, or another library's benchmark header; a library file
that includes a test or benchmark header (any library's tests/ or bench/,
tests/support/), a header of app/program/ or tools/, or a file of the tree
that is no header. A declared program's own sources are held to the rules
of library code, reaching what the program links. Every form of include
line is read: angle brackets, paths relative to the including file, spaces
around the `#`.

A small tree of libraries made as the project makes its own (vorix_library,
and vorix_declare_library for one built by plain add_library) and a program
declared by vorix_declare_program is configured again and again, a few
trees at once in build folders of their own, each time with other includes:

    low  <-  mid  <-  top         side (plain add_library) on low
             mid  <-  helper (a program linking mid)

Usage: layer_includes_test.py CMAKE GENERATOR MAKE_PROGRAM CXX_COMPILER
"""
import os
import queue
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CMAKE, GENERATOR, MAKE_PROGRAM, CXX = sys.argv[1:5]

TOP_LISTS = """cmake_minimum_required(VERSION 3.25)
project(LayerFixture LANGUAGES CXX)
# Only configured, never built: the targets need the names of the threads
# and GoogleTest, not the checks and searches for them on every configure.
add_library(Threads::Threads INTERFACE IMPORTED)
add_library(GTest::gtest INTERFACE IMPORTED)
add_library(GTest::gmock INTERFACE IMPORTED)
list(APPEND CMAKE_MODULE_PATH {root}/cmake)
include(Vorix)
add_subdirectory(low)
add_subdirectory(mid)
add_subdirectory(top)
add_subdirectory(side)
add_subdirectory(helper)
include(${{CMAKE_CURRENT_SOURCE_DIR}}/declared.cmake)
vorix_check_all_test_includes()
vorix_check_all_library_includes()
"""

LISTS = {
    "low": "vorix_library(low)\n",
    "mid": "vorix_library(mid DEPS low)\n",
    "top": "vorix_library(top DEPS mid)\n",
    "side": "add_library(side STATIC side.cpp)\nvorix_declare_library(side DEPS low HEADERS side.h)\n",
    "helper": "add_executable(helper HelperMain.cpp)\ntarget_link_libraries(helper PRIVATE mid)\n"
              "vorix_declare_program(helper)\n",
}
# Each folder's header (none for the program) and source, which includes it.
OWN_FILES = {"low": ("l.h", "l.cpp"), "mid": ("m.h", "m.cpp"), "top": ("t.h", "t.cpp"),
             "side": ("side.h", "side.cpp"), "helper": (None, "HelperMain.cpp")}


def tree(work, files, declared="", lists=None):
    """Writes the fixture: every library a header and a source including
    it, then `files` (path -> extra includes: a path from the top, or a
    whole line when it holds a `#`) on top; `lists` replaces a library's
    CMakeLists.txt."""
    src = os.path.join(work, "src")
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(src)
    with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
        f.write(TOP_LISTS.format(root=ROOT))
    with open(os.path.join(src, "declared.cmake"), "w") as f:
        f.write(declared)
    contents = {}
    for lib, text in dict(LISTS, **(lists or {})).items():
        os.makedirs(os.path.join(src, lib, "tests"))
        with open(os.path.join(src, lib, "CMakeLists.txt"), "w") as f:
            f.write(text)
        header, source = OWN_FILES[lib]
        contents[f"{lib}/{source}"] = []
        if header:
            contents[f"{lib}/{header}"] = ["#pragma once"]
            contents[f"{lib}/{source}"].append(f'#include "{lib}/{header}"')
    for path, includes in files.items():
        contents.setdefault(path, []).extend(inc if "#" in inc else f'#include "{inc}"' for inc in includes)
    for path, lines in contents.items():
        os.makedirs(os.path.dirname(os.path.join(src, path)), exist_ok=True)
        with open(os.path.join(src, path), "w") as f:
            f.write("\n".join(lines) + "\n")
    return src


def configure(work, src):
    build = os.path.join(work, "build")
    run = subprocess.run(
        [CMAKE, "-S", src, "-B", build, "-G", GENERATOR, f"-DCMAKE_MAKE_PROGRAM={MAKE_PROGRAM}",
         f"-DCMAKE_CXX_COMPILER={CXX}"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # CMake wraps long messages; the names are judged on the joined text.
    return run.returncode, " ".join(run.stdout.split())


# Trees are configured a few at a time, each in a folder of its own: one
# configure is mostly waiting for the disk and the processor, so on a busy
# machine one after another took minutes.
SLOTS = max(1, min(4, os.cpu_count() or 1))


def main(work):
    failures = []
    slots = queue.Queue()
    for i in range(SLOTS):
        slots.put(os.path.join(work, f"slot{i}"))
    pool = ThreadPoolExecutor(SLOTS)
    judged = []

    def planted(base, lines):
        """`base` with each (path, include line) of `lines` added: one tree
        for a table of breaches, as every breach is named at once."""
        files = {path: list(includes) for path, includes in base.items()}
        for path, line in lines:
            files.setdefault(path, []).append(line)
        return files

    def expect(name, files, accepted, naming=(), declared="", lists=None):
        def judge():
            slot = slots.get()
            try:
                code, out = configure(slot, tree(slot, files, declared, lists))
            finally:
                slots.put(slot)
            found = []
            if accepted and code != 0:
                found.append(f"{name}: refused\n{out[-2000:]}")
            if not accepted and code == 0:
                found.append(f"{name}: accepted")
            for text in naming:
                if text not in out:
                    found.append(f"{name}: the message does not say '{text}'\n{out[-2000:]}")
            return found
        judged.append(pool.submit(judge))

    # What each library builds on, directly or through others, it includes.
    expect("declared reach", {"top/t.cpp": ["low/l.h", "mid/m.h"], "mid/m.h": ["low/l.h"],
                              "side/side.cpp": ["low/l.h"]}, accepted=True)
    # A source and a header reaching up, both named at once.
    expect("a lower library reaching up", {"low/l.cpp": ["top/t.h"], "mid/m.h": ["top/t.h"]},
           accepted=False,
           naming=["low/l.cpp (library low) includes top/t.h, a header of top, which low's DEPS do not reach",
                   "mid/m.h (library mid) includes top/t.h, a header of top, which mid's DEPS do not reach"])
    # Beside is not below.
    expect("a library beside", {"side/side.h": ["mid/m.h"]}, accepted=False,
           naming=["side/side.h (library side) includes mid/m.h, a header of mid"])
    # A plain add_library's headers are its own too.
    expect("a declared library's header", {"low/l.cpp": ["side/side.h"]}, accepted=False,
           naming=["low/l.cpp (library low) includes side/side.h, a header of side"])
    # Files that are no library's header are no library's concern.
    expect("a header of no library", {"low/l.cpp": ["generated.inc", "low/missing.h"]}, accepted=True)
    # A header-only include declared as such passes; once gone, its
    # declaration is refused as stale.
    declared = "vorix_header_only_include(low/l.cpp top/t.h)\n"
    expect("a declared header-only include", {"low/l.cpp": ["top/t.h"]}, accepted=True, declared=declared)
    expect("a stale declaration", {}, accepted=False, naming=["low/l.cpp -> top/t.h"], declared=declared)

    # Tests reach a lower library's test support only through TEST_DEPS.
    support = {"low": "vorix_library(low TEST_SUPPORT LowUtil.h)\n"}
    uses_support = {"low/tests/LowUtil.h": [], "top/tests/TopTest.cpp": ["low/tests/LowUtil.h"]}
    expect("test support through TEST_DEPS", uses_support, accepted=True,
           lists=dict(support, top="vorix_library(top DEPS mid TEST_DEPS low)\n"))
    expect("test support without TEST_DEPS", uses_support, accepted=False,
           naming=["top/tests/TopTest.cpp includes low/tests/LowUtil.h"], lists=support)

    # However the line is written, an include that finds a header of the
    # tree is judged as that header; one that finds none (the system's, a
    # generated file) is no layer's concern.
    forms = [
        ("angle brackets", "low/l.cpp", "#include <top/t.h>", "<top/t.h>"),
        ("a path from the including folder", "low/l.cpp", '#include "../top/t.h"', '"../top/t.h"'),
        ("a path from a deeper folder", "low/deep/d.cpp", '#include "../../top/t.h"', '"../../top/t.h"'),
        ("spaces around the hash", "low/l.cpp", '  #  include "top/t.h"', None),
        ("a tab and no space before the path", "low/l.cpp", '#\tinclude"top/t.h"', None),
        ("angle brackets with spaces", "low/l.h", " # include <top/t.h>", "<top/t.h>"),
    ]
    for name, path, line, written in forms:
        shown = f"top/t.h (written {written})" if written else "top/t.h"
        expect(name, {path: [line]}, accepted=False,
               naming=[f"{path} (library low) includes {shown}, a header of top, which low's DEPS do not reach"])
    expect("the system's headers and files of no library",
           {"low/l.cpp": ["#include <vector>", "#include <png.h>", '#include "config.h"', "#include <top/missing.h>",
                          '#include "../top"'],
            "top/t.cpp": ['#include "t.h"', "#include <mid/m.h>", '#include "../low/l.h"']}, accepted=True)

    # A test reaches the headers of what its library builds on, in any form.
    expect("a test's own and lower headers", {"top/tests/TopTest.cpp": ["top/t.h", "#include <mid/m.h>", '#include "../../low/l.h"']},
           accepted=True)
    test_forms = [
        ("a test reaching up", '#include "top/t.h"', "top/t.h"),
        ("a test reaching up in angle brackets", "#include <top/t.h>", "top/t.h (written <top/t.h>)"),
        ("a test reaching up by a relative path", '#include "../../top/t.h"', 'top/t.h (written "../../top/t.h")'),
    ]
    for name, line, shown in test_forms:
        expect(name, {"low/tests/LowTest.cpp": [line]}, accepted=False,
               naming=[f"low/tests/LowTest.cpp (tests of low) includes {shown}, a header of top, "
                       "which low's DEPS do not reach"])
    expect("test support by a relative path without TEST_DEPS",
           {"low/tests/LowUtil.h": [], "top/tests/TopTest.cpp": ['#include "../../low/tests/LowUtil.h"']},
           accepted=False, naming=['top/tests/TopTest.cpp includes low/tests/LowUtil.h (written "../../low/tests/LowUtil.h")'],
           lists=support)
    # Test and benchmark headers belong to no library: library code (a
    # source or a header, of any library, in any form) includes none, its
    # own included, while tests keep theirs.
    test_headers = {"low/tests/LowUtil.h": [], "mid/tests/MidUtil.h": [],
                    "tests/support/ToolCheck.h": [], "mid/bench/MidBench.h": []}
    breach = "a test or benchmark header, which no library's code includes"
    library_forms = [
        ("another library's test header", "low/l.cpp", '#include "mid/tests/MidUtil.h"', "mid/tests/MidUtil.h"),
        ("its own test header", "low/l.h", '#include "low/tests/LowUtil.h"', "low/tests/LowUtil.h"),
        ("the shared test support", "mid/m.cpp", '#include "tests/support/ToolCheck.h"', "tests/support/ToolCheck.h"),
        ("a benchmark header", "top/t.h", '#include "mid/bench/MidBench.h"', "mid/bench/MidBench.h"),
        ("a test header by a relative path", "low/l.cpp", '#include "../mid/tests/MidUtil.h"',
         'mid/tests/MidUtil.h (written "../mid/tests/MidUtil.h")'),
        ("a test header in angle brackets", "top/t.cpp", "#include <tests/support/ToolCheck.h>",
         "tests/support/ToolCheck.h (written <tests/support/ToolCheck.h>)"),
        ("a declared library's test header", "side/side.cpp", '#include "low/tests/LowUtil.h"', "low/tests/LowUtil.h"),
    ]
    for name, path, line, shown in library_forms:
        library = path.split("/")[0]
        expect(f"library code including {name}", dict(test_headers, **{path: [line]}), accepted=False,
               naming=[f"{path} (library {library}) includes {shown}, {breach}"])
    expect("breaches of library code and of a layer at once",
           dict(test_headers, **{"low/l.cpp": ["mid/tests/MidUtil.h"], "low/l.h": ["mid/m.h"]}), accepted=False,
           naming=[f"low/l.cpp (library low) includes mid/tests/MidUtil.h, {breach}",
                   "low/l.h (library low) includes mid/m.h, a header of mid"])
    expect("tests with their own, shared and declared support",
           dict(test_headers, **{"low/tests/LowTest.cpp": ["low/tests/LowUtil.h", "tests/support/ToolCheck.h"],
                                 "top/tests/TopTest.cpp": ["low/tests/LowUtil.h", "top/tests/TopUtil.h"],
                                 "top/tests/TopUtil.h": ["tests/support/ToolCheck.h"]}),
           accepted=True, lists=dict(support, top="vorix_library(top DEPS mid TEST_DEPS low)\n"))

    # Headers of app/program/ and tools/ belong to no library, and a file of
    # the tree that is no header (a source, an included list) would bring its
    # code into the includer: library code includes neither, in any form.
    outside = {"app/program/Start.h": [], "app/program/Start.cpp": [], "tools/fuzz/FakeLibraries.h": [],
               "low/list.inc": []}
    no_library = "a header of app/program/ or tools/, which no library's code includes"
    no_header = "which is no header: library code includes headers (.h, .hpp) only"
    outside_forms = [
        ("the program's start", "low/l.cpp", '#include "app/program/Start.h"', "app/program/Start.h", no_library),
        ("a tool's header in angle brackets", "mid/m.h", "#include <tools/fuzz/FakeLibraries.h>",
         "tools/fuzz/FakeLibraries.h (written <tools/fuzz/FakeLibraries.h>)", no_library),
        ("another library's source", "low/l.cpp", '#include "mid/m.cpp"', "mid/m.cpp", no_header),
        ("its own source by a relative path", "low/l.h", '#include "l.cpp"', 'low/l.cpp (written "l.cpp")', no_header),
        ("the program's start's source", "side/side.cpp", '#include "app/program/Start.cpp"',
         "app/program/Start.cpp", no_header),
        ("a list of the tree", "top/t.cpp", '#include "low/list.inc"', "low/list.inc", no_header),
    ]
    expect("library code including what belongs to no library or is no header",
           planted(outside, [(path, line) for _, path, line, _, _ in outside_forms]), accepted=False,
           naming=[f"{path} (library {path.split('/')[0]}) includes {shown}, {why}"
                   for _, path, line, shown, why in outside_forms])
    # A header ending in .hpp is a header, its library's own.
    expect("a .hpp header", {"mid/mm.hpp": ["low/l.h"], "top/t.cpp": ["mid/mm.hpp"]}, accepted=True)
    expect("a .hpp header reaching up", {"low/ll.hpp": ["top/t.h"]}, accepted=False,
           naming=["low/ll.hpp (library low) includes top/t.h, a header of top, which low's DEPS do not reach"])
    expect("another library's .hpp header", {"mid/mm.hpp": [], "low/l.cpp": ["mid/mm.hpp"]}, accepted=False,
           naming=["low/l.cpp (library low) includes mid/mm.hpp, a header of mid, which low's DEPS do not reach"])

    # A declared program's own sources reach what it links, and are held to
    # the rules of library code.
    expect("a program's links", {"helper/HelperMain.cpp": ["mid/m.h", "#include <low/l.h>"]}, accepted=True)
    program_forms = [
        ("a library it does not link", '#include "top/t.h"',
         "top/t.h, a header of top, which the libraries helper links do not reach"),
        ("a library beside by a relative path", '#include "../side/side.h"',
         'side/side.h (written "../side/side.h"), a header of side, which the libraries helper links do not reach'),
        ("a test header", '#include "mid/tests/MidUtil.h"', f"mid/tests/MidUtil.h, {breach}"),
        ("the program's start", '#include "app/program/Start.h"', f"app/program/Start.h, {no_library}"),
        ("a source", '#include "top/t.cpp"', f"top/t.cpp, {no_header}"),
    ]
    expect("a program including what library code may not",
           planted(dict(test_headers, **outside), [("helper/HelperMain.cpp", line) for _, line, _ in program_forms]),
           accepted=False, naming=[f"helper/HelperMain.cpp (program helper) includes {shown}" for _, _, shown in program_forms])

    # A test includes its own library's benchmark headers, never another's.
    benches = {"mid/bench/MidBench.h": [], "low/bench/LowBench.h": []}
    expect("a test with its own benchmark header", dict(benches, **{"mid/tests/MidTest.cpp": ["mid/bench/MidBench.h"]}),
           accepted=True)
    bench_forms = [
        ("a lower library's benchmark header", "top/tests/TopTest.cpp", '#include "mid/bench/MidBench.h"',
         "mid/bench/MidBench.h"),
        ("a higher one's by a relative path", "low/tests/LowTest.cpp", '#include "../../mid/bench/MidBench.h"',
         'mid/bench/MidBench.h (written "../../mid/bench/MidBench.h")'),
        ("one in angle brackets", "mid/tests/MidUtil.h", "#include <low/bench/LowBench.h>",
         "low/bench/LowBench.h (written <low/bench/LowBench.h>)"),
    ]
    expect("tests including another library's benchmark header",
           planted(benches, [(path, line) for _, path, line, _ in bench_forms]), accepted=False,
           naming=[f"{path} (tests of {path.split('/')[0]}) includes {shown}, a benchmark header of another library"
                   for _, path, _, shown in bench_forms])

    # Libraries only the tests link (TEST_LINKS) are reached by the tests,
    # with what they reach, and by nothing else; TEST_LINKS names libraries
    # of ours only.
    links_side = {"low": "vorix_library(low TEST_LINKS side)\n"}
    expect("a test reaching what its tests link", {"low/tests/LowTest.cpp": ["side/side.h"]}, accepted=True,
           lists=links_side)
    expect("library code reaching what its tests link", {"low/l.cpp": ["side/side.h"]}, accepted=False,
           naming=["low/l.cpp (library low) includes side/side.h, a header of side"], lists=links_side)
    expect("a test reaching past what its tests link", {"low/tests/LowTest.cpp": ["mid/m.h"]}, accepted=False,
           naming=["low/tests/LowTest.cpp (tests of low) includes mid/m.h, a header of mid"], lists=links_side)
    expect("TEST_LINKS naming no library of ours", {}, accepted=False,
           naming=["low: TEST_LINKS names Threads::Threads, which is no library of ours"],
           lists={"low": "vorix_library(low TEST_LINKS Threads::Threads)\n"})

    # Every breach of the tests is named at once.
    expect("breaches of two tests", {"low/tests/LowTest.cpp": ["mid/m.h"], "mid/tests/MidTest.cpp": ["#include <top/t.h>"]},
           accepted=False,
           naming=["low/tests/LowTest.cpp (tests of low) includes mid/m.h", "mid/tests/MidTest.cpp (tests of mid) includes top/t.h"])

    # A comment before the `#` or between it and `include`, or the end of
    # one begun on a line above, is a space to the compiler: the line still
    # includes, and is judged so, in library code and in tests. A line
    # wholly inside a comment includes nothing.
    commented = [
        ("low/l.cpp", "/* c */ #include \"top/t.h\"", "low/l.cpp (library low) includes top/t.h, a header of top"),
        ("mid/m.h", "# /* c */ include <top/t.h>", "mid/m.h (library mid) includes top/t.h (written <top/t.h>), a header of top"),
        ("low/deep/d.cpp", "/* a comment\n   ended here */ #include \"top/t.h\"",
         "low/deep/d.cpp (library low) includes top/t.h, a header of top"),
        ("low/tests/LowTest.cpp", "/* one */ /* two */ #include \"mid/m.h\"",
         "low/tests/LowTest.cpp (tests of low) includes mid/m.h, a header of mid"),
    ]
    expect("includes behind comments", planted({}, [(path, line) for path, line, _ in commented]), accepted=False,
           naming=[shown for _, _, shown in commented])
    expect("includes inside comments", {"low/l.cpp": ['// #include "top/t.h"', '/* #include "top/t.h" */'],
                                        "low/tests/LowTest.cpp": [" * #include <top/t.h>"]}, accepted=True)

    # A test includes headers only: another library's source, one of its
    # own library or a file of its own tests/ that is no header would be
    # compiled into the test program beside the library that holds it.
    sources = {"mid/tests/MidTest.cpp": [], "low/tests/table.inc": []}
    no_header_in_tests = "which is no header: a test includes headers (.h, .hpp) only"
    source_forms = [
        ("low/tests/LowTest.cpp", '#include "mid/m.cpp"', "mid/m.cpp"),
        ("top/tests/TopTest.cpp", '#include "../../low/l.cpp"', 'low/l.cpp (written "../../low/l.cpp")'),
        ("mid/tests/MidUtil.h", "#include <mid/m.cpp>", "mid/m.cpp (written <mid/m.cpp>)"),
        ("top/tests/TopTest.cpp", '#include "mid/tests/MidTest.cpp"', "mid/tests/MidTest.cpp"),
        ("low/tests/LowTest.cpp", '#include "table.inc"', 'low/tests/table.inc (written "table.inc")'),
    ]
    expect("tests including what is no header", planted(sources, [(path, line) for path, line, _ in source_forms]),
           accepted=False,
           naming=[f"{path} (tests of {path.split('/')[0]}) includes {shown}, {no_header_in_tests}"
                   for path, _, shown in source_forms])

    # A breach of a test and one of library code are named in the same
    # configure: the first does not hide the second.
    expect("breaches of a test and of library code at once",
           {"low/tests/LowTest.cpp": ["mid/m.h"], "low/l.cpp": ["top/t.h"]}, accepted=False,
           naming=["low/tests/LowTest.cpp (tests of low) includes mid/m.h, a header of mid",
                   "low/l.cpp (library low) includes top/t.h, a header of top, which low's DEPS do not reach"])

    for j in judged:
        failures.extend(j.result())
    pool.shutdown()
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as work:
        sys.exit(main(work))
