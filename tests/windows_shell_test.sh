#!/usr/bin/env bash
# The Windows executable under wine as a Linux shell starts it: standard
# handles that wine makes from the shell's descriptors, and files on Linux
# mounts, which wine shows on one drive under one volume serial number.
# Each run that would write into its input is refused with status 11 and
# the file keeps every byte; each run on two files is a run.
#
# The mounts are made in a mount namespace of the test's own (as root, or
# in a user namespace of its own), with a /tmp of its own, so that the wine
# server that it starts there, which opens the files, sees its mounts; the
# wine prefix is seen through an overlay, so that this server writes none
# of it. Usage: windows_shell_test.sh Dot_Mend.exe examples-folder
set -uo pipefail
exe=$(realpath "$1")
examples=$(realpath "$2")

if [ -z "${DOT_MEND_OWN_MOUNTS:-}" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    namespace=(unshare -m --propagation private)
  else
    namespace=(unshare -rm)
  fi
  if ! "${namespace[@]}" true 2>/dev/null; then
    echo "no mount namespace can be made here: skipped" >&2
    exit 77
  fi
  DOT_MEND_OWN_MOUNTS=1 exec "${namespace[@]}" bash "$0" "$@"
fi

prefix=$(realpath "${WINEPREFIX:-$HOME/.wine}")
# The /tmp of the test's own hides the one it was started with: the top
# folder under /tmp of the executable, the examples and the prefix, where
# they lie there (a clone under /tmp), is bound back from the hidden one.
exec 9</tmp
mount -t tmpfs tmpfs /tmp || exit 1
for path in "$exe" "$examples" "$prefix"; do
  case $path in
    /tmp/?*)
      top=${path#/tmp/}
      top=${top%%/*}
      [ -e "/tmp/$top" ] && continue
      if [ -d "/proc/self/fd/9/$top" ]; then mkdir "/tmp/$top"; else : >"/tmp/$top"; fi
      # -c: the name through the descriptor, not the one it resolves to.
      mount -c --bind "/proc/self/fd/9/$top" "/tmp/$top" || exit 1
      ;;
  esac
done
exec 9<&-
mkdir -p /tmp/prefix/upper /tmp/prefix/work /tmp/prefix/view
mount -t overlay overlay \
  -o "lowerdir=$prefix,upperdir=/tmp/prefix/upper,workdir=/tmp/prefix/work" \
  /tmp/prefix/view || exit 1
export WINEPREFIX=/tmp/prefix/view WINEDEBUG=-all
# The test's folder lies beside the executable, off /tmp: on the file
# system of a drive of wine's own, whose files have a serial number.
dir=$(mktemp -d -p "$(dirname "$exe")" shell-test.XXXXXX)
cd "$dir" || exit 1
points=()
finish() {
  wineserver -k 2>/dev/null
  cd / || return
  for point in "${points[@]}"; do
    fusermount -u "$dir/$point" 2>/dev/null || umount "$dir/$point"
  done
  rm -rf "$dir"
}
trap finish EXIT
# The first program starts wine's services, which hold the handles that
# they were given: here, none of a run's.
wine cmd /c exit </dev/null >/dev/null 2>&1

post=$examples/damaged_post.txt
repaired=$examples/repaired_post.txt
sharing="Dot_Mend - File open fail: File is already open in this program"
failures=0

check() {  # what, command that must succeed
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAIL: $what: $*" >&2
    failures=$((failures + 1))
  fi
}

# The report on standard error, its CR LF read as a line feed.
reported() { [ "$(tr -d '\r' <err.txt)" = "$sharing" ]; }

# --- Standard handles from the shell's descriptors ---------------------------
# GetFileInformationByHandle fails on them; FileIdInfo names the file.

cp "$post" in.txt
# shellcheck disable=SC2094 # the very file on purpose
wine "$exe" in.txt out.txt >>in.txt 2>err.txt
check ">>in.txt: status 11" [ $? -eq 11 ]
check ">>in.txt: the input keeps every byte" cmp -s in.txt "$post"
check ">>in.txt: the report" reported
check ">>in.txt: no output" [ ! -e out.txt ]

# shellcheck disable=SC2094 # the very file on purpose
wine "$exe" in.txt out.txt >out.txt 2>err.txt
check ">out.txt: status 11" [ $? -eq 11 ]
check ">out.txt: nothing in the output" [ ! -s out.txt ]
check ">out.txt: the report" reported
rm -f out.txt

# shellcheck disable=SC2094 # the very file on purpose
wine "$exe" in.txt out.txt >/dev/null 2>>in.txt
check "2>>in.txt: status 11" [ $? -eq 11 ]
check "2>>in.txt: the input keeps every byte" cmp -s in.txt "$post"

wine "$exe" in.txt out.txt >log.txt 2>err.txt
check ">log.txt: status 0" [ $? -eq 0 ]
check ">log.txt: the repair" cmp -s out.txt "$repaired"
check ">log.txt: the banner in the log" grep -q 'Input file' log.txt

# --- Linux mounts ----------------------------------------------------------
# Wine gives every file below a mount that is no drive's own the volume
# serial number 0, and the file index is the inode number.

mkdir lower upper work merged src view a b pool t1 t2 'the pool'
cp "$post" lower/in.txt
cp "$post" src/in.txt
cp "$post" a/in.txt
# Another file of the input's size, changed an hour earlier.
tr '=' 'x' <"$post" >lower/other.txt
touch -d '-1 hour' lower/other.txt
mount -t overlay overlay -o lowerdir=lower,upperdir=upper,workdir=work merged &&
  points+=(merged)
bindfs src view && points+=(view)
mergerfs a:b pool && points+=(pool)
# A mount point with a blank, which Linux's table of mounts writes as \040.
mergerfs src:b 'the pool' && points+=('the pool')
mount -t tmpfs tmpfs t1 && points+=(t1)
mount -t tmpfs tmpfs t2 && points+=(t2)
check "every mount is made" [ ${#points[@]} -eq 6 ]
# Two files of one size and time, each the first file of its tmpfs: both
# have inode number 2, and wine gives both the serial number 0.
cp "$post" t1/in.txt
tr '=' 'x' <"$post" >t2/in.txt
touch -r t1/in.txt t2/in.txt

one_file() {  # what, input, output, file that must keep every byte
  cp "$4" kept.txt
  wine "$exe" "$2" "$3" >/dev/null 2>err.txt
  check "$1: status 11" [ $? -eq 11 ]
  check "$1: the report" reported
  check "$1: the file keeps every byte" cmp -s "$4" kept.txt
}
one_file "overlay" 'merged\in.txt' 'lower\in.txt' lower/in.txt
one_file "bindfs" 'view\in.txt' 'src\in.txt' src/in.txt
one_file "mergerfs" 'pool\in.txt' 'a\in.txt' a/in.txt
one_file "mergerfs at a name with a blank" 'the pool\in.txt' 'src\in.txt' \
  src/in.txt

two_files() {  # what, input, output, the output's name on Linux
  wine "$exe" "$2" "$3" >/dev/null 2>err.txt
  check "$1: status 0" [ $? -eq 0 ]
  check "$1: the repair" cmp -s "$4" "$repaired"
}
two_files "two tmpfs mounts" 't1\in.txt' 't2\in.txt' t2/in.txt
check "two tmpfs mounts: the input" cmp -s t1/in.txt "$post"
two_files "overlay, another file" 'merged\in.txt' 'lower\other.txt' \
  lower/other.txt
# A new output beside a log on a FUSE mount.
wine "$exe" in.txt 'view\new.txt' >view/run.log 2>err.txt
check "bindfs, new output and log: status 0" [ $? -eq 0 ]

# A drive that links to a mount (as winecfg makes one): wine names the
# mount's files by the drive, through its link in the prefix, which leads
# to the overlay; the folder of the links must not be taken for their mount.
# The prefix's folder of drives is a tmpfs of its own here, as the prefix
# itself is seen through an overlay, which would hide that.
mkdir drives
cp -P "$WINEPREFIX"/dosdevices/* drives/
mount -t tmpfs tmpfs "$WINEPREFIX/dosdevices"
cp -P drives/* "$WINEPREFIX/dosdevices/"
ln -s "$dir/merged" "$WINEPREFIX/dosdevices/m:"
one_file "overlay through a drive" 'M:\in.txt' 'lower\in.txt' lower/in.txt

if [ "$failures" -gt 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
