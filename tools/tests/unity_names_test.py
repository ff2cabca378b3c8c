#!/usr/bin/python3
"""unity-names.py on small trees: unity_names_test.py <path of unity-names.py>.

Each case writes a few files into a temporary folder laid out as the
project is (the script reads includes from the top of the tree it sits in,
so the script is copied into the case's tools/), names the .cpp files as
one unity set, and compares the names the script reports with those a
batch of those files would fail on.

Exit status 0 passes, 1 fails.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

CASES = [
    {
        "what": "file-local names of every kind, in two files of one namespace",
        "files": {
            "a.cpp": """
                namespace lib {
                namespace {
                int Helper(int x) { return x; }
                struct Kind { int a; };
                enum Colour { kRed, kGreen };
                using Count = int;
                }  // namespace
                static int g_calls = 0;
                const int kLimit = 3;
                constexpr std::pair<int, const char*> kNames[] = {{1, "a"}}, kOther[] = {{2, "b"}};
                }  // namespace lib
            """,
            "b.cpp": """
                namespace lib {
                namespace {
                long Helper(long x) { return x; }
                class Kind {};
                enum class Mode { kRed };
                using Count = long;
                }  // namespace
                static int g_calls = 1;
                const int kLimit = 4;
                int kOther = 0;
                }  // namespace lib
            """,
        },
        "clashes": {"lib::Helper", "lib::Kind", "lib::Count", "lib::g_calls", "lib::kLimit", "lib::kOther"},
    },
    {
        "what": "names that are not a file's own, or not in one scope",
        "files": {
            "a.cpp": """
                namespace fs = std::filesystem;
                namespace one { namespace { int Helper() { return 1; } } }
                namespace lib {
                using Count = int;
                int Shared();
                int Widget::Size() const { return 1; }
                int Widget::count_ = 0;
                void Run() {
                  static int calls = 0;
                  struct Local { int x; };
                  const char* text = "} namespace { int Helper() { return 2; }";
                }
                }  // namespace lib
                TEST(Suite, Case) { int x = 1; }
            """,
            "b.cpp": """
                namespace fs = std::filesystem;
                namespace two { namespace { int Helper() { return 1; } } }
                namespace lib {
                using Count = int;
                int Shared() { return 0; }
                int Widget::Size2() const { return 2; }
                void Run2() {
                  static int calls = 0;
                  struct Local { int y; };
                  auto s = R"x(} namespace { int Helper() { return 3; } )x";
                }
                }  // namespace lib
                TEST(Suite, Other) { int x = 2; }
            """,
        },
        "clashes": set(),
    },
    {
        "what": "a using-directive meets another file's own name, and a namespace named at two depths",
        "files": {
            "inner.h": """
                namespace lib::inner {
                constexpr int kMaxSide = 100;
                int Measure(int x);
                }
                namespace probe {
                inline int Count() { return 0; }
                }
            """,
            "deep.h": """
                namespace lib::probe {
                struct Fixture {};
                }
            """,
            "a.cpp": """
                #include "inner.h"
                namespace lib {
                using namespace inner;
                }
            """,
            "b.cpp": """
                #include "deep.h"
                namespace lib {
                namespace {
                constexpr long kMaxSide = 1 << 17;
                int Measure(long x) { return 1; }
                }
                }
            """,
        },
        "clashes": {"lib::kMaxSide", "namespace probe"},
    },
    {
        "what": "a macro defined twice with two bodies",
        "files": {
            "a.cpp": "#define STEP(x) ((x) + 1)\n#define SAME 1\n#define GONE 1\n#undef GONE\n",
            "b.cpp": "#define STEP(x) ((x) + 2)\n#define SAME 1\n#define GONE 2\n",
        },
        "clashes": {"macro STEP"},
    },
]


def reported(output):
    """The names a report line is about: 'set: <name>: ...'."""
    names = set()
    for line in output.splitlines():
        m = re.match(r"[^:]+: (macro \w+|namespace \w+|[\w:]+?):? ", line)
        if m:
            names.add(m.group(1))
    return names


def main(argv):
    script = argv[1]
    failed = 0
    for case in CASES:
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "tools"))
            copy = os.path.join(root, "tools", "unity-names.py")
            shutil.copy(script, copy)
            sources = []
            for name, text in case["files"].items():
                path = os.path.join(root, name)
                with open(path, "w") as f:
                    f.write("\n".join(line.strip() for line in text.splitlines()) + "\n")
                if name.endswith(".cpp"):
                    sources.append(path)
            sets = os.path.join(root, "sets.txt")
            with open(sets, "w") as f:
                f.write("set lib\n" + "".join(p + "\n" for p in sources))
            stamp = os.path.join(root, "stamp")
            run = subprocess.run([sys.executable, copy, sets, stamp, stamp + ".d"], capture_output=True, text=True)
            got = reported(run.stdout)
            want = case["clashes"]
            if got != want or (run.returncode == 0) != (not want) or os.path.exists(stamp) != (not want):
                print(f"FAIL {case['what']}: reported {sorted(got)}, wanted {sorted(want)} "
                      f"(exit {run.returncode})\n{run.stdout}{run.stderr}")
                failed += 1
            with open(stamp + ".d") as f:
                read = f.read()
            if any(h in case["files"] and os.path.join(root, h) not in read for h in ("inner.h", "deep.h")):
                print(f"FAIL {case['what']}: the depfile leaves a header out:\n{read}")
                failed += 1
    print(f"{len(CASES) - failed} of {len(CASES)} cases pass")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
