#!/bin/sh
# A library cannot reach the code above it: with the include folders that
# its own sources are built with, its own header is found and the headers
# of the folders above it are not, and no source of the library names one
# of theirs.
#   layering_test.sh COMPILER INCLUDE_DIRS SOURCE_DIR LIBRARY HEADER
#                    UNREACHABLE_HEADER...
# e.g. the streams: ... textio textio/text_io.h app/repair_run.h
set -u
compiler=$1
includes=$(printf '%s' "$2" | sed 's/;/ -I/g')
root=$3
library=$4
header=$5
shift 5
compile() {
  printf '#include "%s"\n' "$1" |
    "$compiler" -std=c++20 -fsyntax-only -I$includes -x c++ - 2>&1
}
if ! out=$(compile "$header"); then
  echo "$header does not compile with $library's folders: $out"
  exit 1
fi
for unreachable in "$@"; do
  folder=${unreachable%%/*}
  if named=$(grep -rn --include="*.h" --include="*.cc" \
      "#include *[\"<]$folder/" "$root/$library"); then
    echo "$library names a header of $folder/: $named"
    exit 1
  fi
  if out=$(compile "$unreachable"); then
    echo "$library's folders reach $unreachable"
    exit 1
  fi
  case $out in
    *"$unreachable"*"No such file"* | *"$unreachable"*"file not found"*) ;;
    *) echo "unexpected failure: $out"; exit 1 ;;
  esac
done
echo "$library includes nothing of: $*"
