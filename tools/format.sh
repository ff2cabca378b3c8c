#!/usr/bin/env bash
# Formats the project's C++ sources with the house style in .clang-format.
#   tools/format.sh           formats every tracked source in place
#   tools/format.sh --check   lists the sources that are not formatted and
#                             fails when there is one (the "SourceFormat" test)
#   tools/format.sh FILE...   formats the named files that are C++ sources
#                             (.cpp .h .cc .hpp, as above); any other file
#                             named (a script, a list) is left as it is
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=${CLANG_FORMAT:-clang-format}
check=0
if [ "${1:-}" = --check ]; then check=1; shift; fi
if [ $# -gt 0 ]; then
  # A whole change's files are often passed at once: the formatter would
  # rewrite a script or a text file as if it were C++.
  files=()
  for f in "$@"; do
    case "$f" in
      *.cpp | *.h | *.cc | *.hpp) files+=("$f") ;;
      *) echo "format.sh: not a C++ source, left alone: $f" >&2 ;;
    esac
  done
  [ ${#files[@]} -gt 0 ] || exit 0
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.cc' '*.hpp')
fi
if [ "$check" = 1 ]; then
  # The formatter names each file it would change in a warning.
  mapfile -t bad < <(printf '%s\0' "${files[@]}" |
    xargs -0 -P "$(nproc)" -n 50 "$formatter" --dry-run 2>&1 |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
  if [ ${#bad[@]} -gt 0 ]; then
    echo "not formatted (tools/format.sh FILE... formats them):" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
  fi
  exit 0
fi
printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 20 "$formatter" -i
