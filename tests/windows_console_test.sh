#!/usr/bin/env bash
# The Windows executable at a console: wine gives a program a console only
# on a terminal, so each run is under script(1), and the screen is read
# back without its cursor escapes. Usage: windows_console_test.sh Dot_Mend.exe
set -uo pipefail
exe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0
# script(1) runs its command with $SHELL. The status line needs a shell that
# waits for a child which handles Ctrl-C, as bash does; dash, /bin/sh on
# Debian, ends with the terminal's interrupt before the child has ended.
SHELL=$(command -v bash)
export SHELL

# The screen's text of one run in the folder, and its status on a last line.
screen() {
  timeout 30 script -qec "wine $(printf '%q ' "$exe" "$@"); echo \"status=\$?\"" \
    /dev/null </dev/null 2>&1 |
    sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r'
}

expect() {  # what, screen, text the screen must hold
  if ! grep -qF -- "$3" <<<"$2"; then
    echo "FAIL: $1: no '$3' in:" >&2
    printf '%s\n' "$2" >&2
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

# A name outside the console's code page shows as itself: the banner is
# written to the console as UTF-16.
printf 'text\n' >"пост.txt"
got=$(screen "пост.txt" out.txt)
expect "banner in UTF-16" "$got" "'пост.txt'"
expect "banner run status" "$got" "status=0"

# The console and the null device are two devices, not one file. (With the
# console as the input the run waits for typed text, which script(1) does
# not type here.)
for pair in "NUL CON" "NUL CONOUT\$"; do
  # shellcheck disable=SC2086
  got=$(screen $pair </dev/null)
  expect "$pair" "$got" "status=0"
done

# Ctrl-C at the console while the run waits for its input: the run ends
# with STATUS_CONTROL_C_EXIT (0xC000013A), of which a Linux shell sees the
# low byte, 58; wine's own default handler would exit with 0, which claims
# a complete result. The FIFO's open returns once the run has opened its
# input, after its handler is installed.
mkfifo in.fifo keys
(timeout 30 script -qec "wine $(printf '%q ' "$exe" in.fifo out.txt); echo \"status=\$?\"" \
  /dev/null <keys >screen.txt 2>&1) &
exec 4>keys 3>in.fifo
printf '=ybegin\n..a\n' >&3
printf '\003' >&4
wait
exec 3>&- 4>&-
got=$(sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' screen.txt | tr -d '\r')
expect "Ctrl-C ends the run as interrupted" "$got" "status=58"

if [ "$failures" -gt 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
