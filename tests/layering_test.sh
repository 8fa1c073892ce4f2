#!/bin/sh
# The streams cannot reach the run: with the include folders that the textio
# library's own sources are built with, its own headers are found and the
# run's are not, and no source of textio names a header of the run.
#   layering_test.sh COMPILER TEXTIO_INCLUDE_DIRS TEXTIO_SOURCE_DIR
set -u
compiler=$1
includes=$(printf '%s' "$2" | sed 's/;/ -I/g')
sources=$3
compile() {
  printf '#include "%s"\n' "$1" |
    "$compiler" -std=c++20 -fsyntax-only -I$includes -x c++ - 2>&1
}
if ! out=$(compile textio/text_io.h); then
  echo "textio/text_io.h does not compile with textio's folders: $out"
  exit 1
fi
if named=$(grep -rn --include="*.h" --include="*.cc" "#include *[\"<]app/" "$sources"); then
  echo "textio names a header of the run: $named"
  exit 1
fi
if out=$(compile app/repair_run.h); then
  echo "textio's folders reach app/repair_run.h"
  exit 1
fi
case $out in
  *"app/repair_run.h"*"No such file"* | *"app/repair_run.h"*"file not found"*)
    echo "textio cannot include app/" ;;
  *) echo "unexpected failure: $out"; exit 1 ;;
esac
