#!/bin/sh
# The run holds no intrinsics of its own, and never forces a kernel: that
# is for tests alone (its own tests may).
#   app_kernel_use_test.sh SOURCE_DIR
set -u
root=$1
if named=$(grep -rn 'immintrin\|arm_neon\|_mm_\|_mm256_\|_mm512_' "$root/app"); then
  echo "app/ holds intrinsics: $named"
  exit 1
fi
if named=$(grep -rn --exclude='*_test.cc' 'forced_choice\|force_[a-z]*_kernel' "$root/app"); then
  echo "app/ forces a kernel: $named"
  exit 1
fi
echo "app/ holds no intrinsics and forces no kernel"
