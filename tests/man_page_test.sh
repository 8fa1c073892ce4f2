#!/bin/sh
# The manual page renders without a warning, from man and from groff with
# every warning on, has none of the faults that neither warns of, and names
# the project's version.
set -eu
page=$1
version=$2
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  printf 'man --warnings reports:\n%s\n' "$warnings"
  exit 1
fi
warnings=$(groff -ww -z -man "$page" 2>&1)
if [ -n "$warnings" ]; then
  printf 'groff -ww reports:\n%s\n' "$warnings"
  exit 1
fi
# Outside .nf, a blank line stands for a vertical space of its own, and text
# right after .RE runs on with the paragraph before the indented block.
faults=$(awk '
  /^\.nf/ { nofill = 1 } /^\.fi/ { nofill = 0 }
  !nofill && /^$/ { print FILENAME ":" FNR ": a blank line" }
  after_re && !/^\.(PP|LP|P|SH|SS|TP|IP|RS|HP)( |$)/ {
    print FILENAME ":" FNR ": text right after .RE, without a .PP"
  }
  { after_re = /^\.RE/ }' "$page")
if [ -n "$faults" ]; then
  printf '%s\n' "$faults"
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
