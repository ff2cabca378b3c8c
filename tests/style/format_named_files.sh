#!/usr/bin/env bash
# tools/format.sh given a change's files formats the C++ ones and leaves
# every other file byte for byte as it was.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# Inside the tree, so the formatter finds the house style.
work=$(mktemp -d "$root/build-format-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf 'int  f( int a ){return a+1;}\n' >"$work/messy.cpp"
printf 'def f(a):\n    return {"a":a,  "b":[1,2]}\n' >"$work/script.py"
printf 'one  two\n{ three }\n' >"$work/notes.txt"
cp "$work/script.py" "$work/script.py.orig"
cp "$work/notes.txt" "$work/notes.txt.orig"
"$root/tools/format.sh" "$work/messy.cpp" "$work/script.py" "$work/notes.txt" 2>/dev/null
fail=0
if ! cmp -s "$work/script.py" "$work/script.py.orig"; then
  echo "a Python script was rewritten:" >&2
  diff "$work/script.py.orig" "$work/script.py" >&2 || true
  fail=1
fi
if ! cmp -s "$work/notes.txt" "$work/notes.txt.orig"; then
  echo "a text file was rewritten" >&2
  fail=1
fi
if [ "$(cat "$work/messy.cpp")" != "int f(int a) { return a + 1; }" ]; then
  echo "the C++ source was not formatted: $(cat "$work/messy.cpp")" >&2
  fail=1
fi
# Only scripts named: nothing to format, and no failure.
"$root/tools/format.sh" "$work/script.py" 2>/dev/null || { echo "naming only a script failed" >&2; fail=1; }
exit $fail
