#!/bin/sh
# Installs the build into a scratch prefix as the README does, and packages
# it as a .deb: both hold the stripped binary, the compressed manual page,
# the changelog and the copyright, and Debian's checker, lintian, finds
# neither an error nor a warning in the package.
set -eu
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

command -v lintian >/dev/null || {
  echo "lintian is missing: bash .ci/install tests installs it"
  exit 1
}

# A binary that file(1) does not call stripped.
check_stripped() {
  file -L "$1" | grep -q ', stripped' || {
    echo "$1 is not stripped: $(file -L "$1")"
    exit 1
  }
}

cmake --install "$build" --prefix "$work/prefix" --strip >/dev/null
for file in bin/Dot_Mend share/man/man1/Dot_Mend.1.gz \
  share/doc/dot-mend/changelog.gz share/doc/dot-mend/copyright; do
  test -f "$work/prefix/$file" || { echo "the install has no $file"; exit 1; }
done
check_stripped "$work/prefix/bin/Dot_Mend"

cd "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
deb=$(ls "$work"/package/*.deb)
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/Dot_Mend ./usr/share/man/man1/Dot_Mend.1.gz \
  ./usr/share/doc/dot-mend/changelog.gz ./usr/share/doc/dot-mend/copyright; do
  printf '%s\n' "$contents" | grep -q " $file\$" || {
    echo "the package does not hold $file"
    exit 1
  }
done
dpkg-deb -x "$deb" "$work/unpacked"
check_stripped "$work/unpacked/usr/bin/Dot_Mend"
check_field() {
  got=$(dpkg-deb -f "$deb" "$1")
  [ "$got" = "$2" ] || { echo "$1 is '$got', not '$2'"; exit 1; }
}
check_field Package dot-mend
check_field Version "$version"
check_field Section utils
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || { echo "no Maintainer"; exit 1; }
dpkg-deb -f "$deb" Description | grep -q 'yEnc' || {
  echo "the Description does not say what the tool does"
  exit 1
}

# lintian's status is 0 with warnings; its tags begin with the letter of
# their kind. Its note on running as root is not a tag.
status=0
report=$(lintian "$deb" 2>&1) || status=$?
if [ "$status" -ne 0 ] || printf '%s\n' "$report" | grep -q '^[EW]: '; then
  printf 'lintian (status %s) reports:\n%s\n' "$status" "$report"
  exit 1
fi
