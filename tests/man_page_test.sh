#!/bin/sh
# The manual page renders without a warning and names the project's version.
set -eu
page=$1
version=$2
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  printf 'man --warnings reports:\n%s\n' "$warnings"
  exit 1
fi
grep -q "^\.TH DOT_MEND 1 \".*\" \"Dot_Mend $version\"" "$page" || {
  echo "the .TH line of $page does not name version $version"
  exit 1
}
for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' NOTES EXAMPLES; do
  grep -q "^\.SH \"*$section\"*\$" "$page" || {
    echo "$page has no $section section"
    exit 1
  }
done
