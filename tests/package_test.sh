#!/bin/sh
# Installs the build into a scratch prefix and packages it as a .deb, then
# checks that both hold the binary and the manual page.
set -eu
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -x "$work/prefix/bin/Dot_Mend" || { echo "no bin/Dot_Mend"; exit 1; }
test -f "$work/prefix/share/man/man1/Dot_Mend.1" || {
  echo "no share/man/man1/Dot_Mend.1"
  exit 1
}

cd "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
deb=$(ls "$work"/package/*.deb)
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/Dot_Mend ./usr/share/man/man1/Dot_Mend.1; do
  printf '%s\n' "$contents" | grep -q " $file\$" || {
    echo "the package does not hold $file"
    exit 1
  }
done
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
