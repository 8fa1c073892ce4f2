#!/bin/sh
# The kernels stand alone: with the include folders that the kernels
# library's own sources are built with, its own headers are found and those
# of the run and of the streams are not, and no source of kernels/ names
# one of theirs. The run holds no intrinsics of its own, and never forces a
# kernel: that is for tests alone.
#   kernels_layering_test.sh COMPILER KERNELS_INCLUDE_DIRS SOURCE_DIR
set -u
compiler=$1
includes=$(printf '%s' "$2" | sed 's/;/ -I/g')
root=$3
compile() {
  printf '#include "%s"\n' "$1" |
    "$compiler" -std=c++20 -fsyntax-only -I$includes -x c++ - 2>&1
}
if ! out=$(compile kernels/decode.h); then
  echo "kernels/decode.h does not compile with the kernels' folders: $out"
  exit 1
fi
if named=$(grep -rn '#include *["<]\(app\|textio\)/' "$root/kernels"); then
  echo "kernels/ names a header of the run or of the streams: $named"
  exit 1
fi
for header in app/repair_run.h textio/text_io.h; do
  if out=$(compile $header); then
    echo "the kernels' folders reach $header"
    exit 1
  fi
  case $out in
    *"$header"*"No such file"* | *"$header"*"file not found"*) ;;
    *) echo "unexpected failure: $out"; exit 1 ;;
  esac
done
if named=$(grep -rn 'immintrin\|arm_neon\|_mm_\|_mm256_\|_mm512_' "$root/app"); then
  echo "app/ holds intrinsics: $named"
  exit 1
fi
if named=$(grep -rn 'forced_choice\|force_[a-z]*_kernel' "$root/app"); then
  echo "app/ forces a kernel: $named"
  exit 1
fi
echo "kernels/ includes neither app/ nor textio/; app/ holds no intrinsics"
