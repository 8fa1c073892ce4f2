#!/usr/bin/env bash
# Times Dot_Mend against its floor (bench/floor.cc: Dot_Mend's reads, writes
# and line-end translation, and nothing else), against dd, and against the
# same repair done by sed, perl and mawk, on generated posts of six shapes,
# input and output on tmpfs. Every figure is the median of paired runs, each
# run of Dot_Mend next to a run of the other program, all pairs of all
# shapes interleaved round by round. Also checks every output byte for byte,
# checks with strace that the floor makes Dot_Mend's reads and writes, and
# prints Dot_Mend's peak memory and its instructions per input byte.
#
#   bash bench/run.sh
#
# Settings, from the environment:
#   SIZE=64M      size of each timed post (K, M or G suffix); 256M for the
#                 figures in bench/README.md
#   ROUNDS=5      rounds of paired runs; 11 for the figures in bench/README.md
#   SHAPE=all     yenc128, short, dots, long, lf, plain, or all of them
#                 (see bench/make_post.cc)
#   RSS_SIZE=2G   size of the large post of the peak memory check
#   SEED=1        seed of the generated posts
#   DOT_MEND=...  the binary to measure (default: the bench build's)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
size="${SIZE:-64M}"
rounds="${ROUNDS:-5}"
rss_size="${RSS_SIZE:-2G}"
seed="${SEED:-1}"
all_shapes=(yenc128 short dots long lf plain)
if [ "${SHAPE:-all}" = all ]; then
  shapes=("${all_shapes[@]}")
else
  shapes=("$SHAPE")
fi

# Installs the tools that are missing, when it can.
missing=()
[ -x /usr/bin/time ] || missing+=(time)
command -v valgrind >/dev/null || missing+=(valgrind)
command -v strace >/dev/null || missing+=(strace)
command -v perl >/dev/null || missing+=(perl)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

# The optimised build with the post generator and the floor.
cd "$root"
[ -f build/bench/CMakeCache.txt ] || cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
make_post="$root/build/bench/bench/make_post"
floor="$root/build/bench/bench/floor"
mend="${DOT_MEND:-$root/build/bench/Dot_Mend}"

work="$(mktemp -d /dev/shm/bench-run.XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export LC_ALL=C

# The same repair by the scripting tools. The lf shape's lines end in LF
# alone, and the repair ends them in CR LF.
peer_command() {  # PEER SHAPE INPUT
  local crlf_sed="" crlf_perl="" crlf_awk=""
  if [ "$2" = lf ]; then
    crlf_sed=" -e 's/\$/\\r/'"
    crlf_perl=' s/\n\z/\r\n/;'
    crlf_awk='BEGIN { ORS = "\r\n" } '
  fi
  case $1 in
    sed) echo "sed -e '/^=ybegin/I,/^=yend/I s/^\\.\\././'$crlf_sed $3" ;;
    perl) echo "perl -ne 'if (\$b) { if (/^=yend/i) { \$b = 0 } else { s/^\\.\\././ } } elsif (/^=ybegin/i) { \$b = 1 }$crlf_perl print' $3" ;;
    mawk) echo "mawk '${crlf_awk}{ if (b) { if (tolower(substr(\$0, 1, 5)) == \"=yend\") b = 0; else if (substr(\$0, 1, 2) == \"..\") { print substr(\$0, 2); next } } else if (tolower(substr(\$0, 1, 7)) == \"=ybegin\") b = 1; print }' $3" ;;
  esac
}
peers=(sed perl)
command -v mawk >/dev/null && peers+=(mawk)

# Runs a shell command once and prints its wall time in seconds.
once() {
  local start=$EPOCHREALTIME
  sh -c "$1"
  perl -e 'printf "%.3f", $ARGV[1] - $ARGV[0]' "$start" "$EPOCHREALTIME"
}

echo "posts of $size, seed $seed, rounds $rounds, in $work"
plan="$work/plan"
: >"$plan"
for shape in "${shapes[@]}"; do
  "$make_post" "$size" "$seed" "$shape.txt" "$shape.expected" "$shape" \
    >/dev/null
  "$mend" "$shape.txt" mend.out >/dev/null
  cmp mend.out "$shape.expected"
  "$floor" "$shape.txt" floor.out
  cmp floor.out "$shape.expected"
  # Each peer once, which checks its output and picks the fastest.
  best="" best_time=""
  checked=()
  for peer in "${peers[@]}"; do
    command=$(peer_command "$peer" "$shape" "$shape.txt")
    took=$(once "$command > peer.out")
    if cmp -s peer.out "$shape.expected"; then
      checked+=("$peer")
      if [ -z "$best" ] || perl -e 'exit !($ARGV[0] < $ARGV[1])' "$took" "$best_time"; then
        best=$peer best_time=$took
      fi
    else
      echo "  $shape: $peer's output is not the expected repair; left out"
    fi
  done
  printf '  %-8s %10s bytes; Dot_Mend, floor, %s: the expected repair\n' \
    "$shape" "$(stat -c %s "$shape.txt")" "${checked[*]}"
  mend_run="'$mend' $shape.txt mend.out >/dev/null"
  printf '%s\t%s\t%s\t%s\n' "$shape" floor "$mend_run" \
    "'$floor' $shape.txt floor.out" >>"$plan"
  if [ "$shape" = yenc128 ]; then
    # The check on the stuffed post, and on the post saved clean (the
    # expected repair), each against the plain run on the same post; both
    # come out as the expected repair.
    "$mend" "$shape.txt" check.out -verify >/dev/null
    cmp check.out "$shape.expected"
    "$mend" "$shape.expected" check.out -verify >/dev/null
    cmp check.out "$shape.expected"
    for form in stuffed clean; do
      post=$shape.txt
      [ $form = clean ] && post=$shape.expected
      printf '%s\t%s\t%s\t%s\n' check "$form" \
        "'$mend' $post check.out -verify >/dev/null" \
        "'$mend' $post plain.out >/dev/null" >>"$plan"
    done
    printf '%s\t%s\t%s\t%s\n' "$shape" dd "$mend_run" \
      "dd if=$shape.txt of=dd.out bs=4096 status=none" >>"$plan"
    for peer in "${checked[@]}"; do
      printf '%s\t%s\t%s\t%s\n' "$shape" "$peer" "$mend_run" \
        "$(peer_command "$peer" "$shape" "$shape.txt") > peer.out" >>"$plan"
    done
  elif [ -n "$best" ]; then
    printf '%s\t%s\t%s\t%s\n' "$shape" "$best" "$mend_run" \
      "$(peer_command "$best" "$shape" "$shape.txt") > peer.out" >>"$plan"
  fi
done

# The paired runs: in each round every pair once, Dot_Mend first in odd
# rounds and second in even ones. Prints, per pair, the median wall times,
# the median of the ratios of the pairs, and the mean user and system times.
cat >pairs.pl <<'PERL'
use strict;
use warnings;
use Time::HiRes qw(time);
my ($rounds, $plan) = @ARGV;
open my $f, "<", $plan or die;
my @pairs = map { chomp; [split /\t/] } <$f>;
my (@runs);
sub run {
  my ($command) = @_;
  my @before = times;
  my $start = time;
  system("/bin/sh", "-c", $command) == 0 or die "failed: $command\n";
  my $wall = time - $start;
  my @after = times;
  return [$wall, $after[2] - $before[2], $after[3] - $before[3]];
}
for my $round (1 .. $rounds) {
  for my $i (0 .. $#pairs) {
    my ($shape, $other, $mend, $command) = @{$pairs[$i]};
    my ($m, $o);
    if ($round % 2) { $m = run($mend); $o = run($command) }
    else { $o = run($command); $m = run($mend) }
    push @{$runs[$i]}, [$m, $o];
  }
}
sub median { my @s = sort { $a <=> $b } @_; my $n = @s;
  $n % 2 ? $s[$n / 2] : ($s[$n / 2 - 1] + $s[$n / 2]) / 2 }
sub mean { my $s = 0; $s += $_ for @_; $s / @_ }
for my $i (0 .. $#pairs) {
  my ($shape, $other) = @{$pairs[$i]};
  my @r = @{$runs[$i]};
  printf "%s %s %.4f %.4f %.3f %.3f %.3f %.3f %.3f\n", $shape, $other,
    median(map { $_->[0][0] } @r), median(map { $_->[1][0] } @r),
    median(map { $_->[0][0] / $_->[1][0] } @r),
    mean(map { $_->[0][1] } @r), mean(map { $_->[0][2] } @r),
    mean(map { $_->[1][1] } @r), mean(map { $_->[1][2] } @r);
}
PERL
echo
echo "paired runs ($rounds rounds) ..."
perl pairs.pl "$rounds" "$plan" >pairs.out

if grep -q '^yenc128 ' pairs.out; then
  echo
  echo "yenc128: median wall time over $rounds pairs; mean user and system time"
  awk '$1 == "yenc128" {
    if (!shown) { printf "  %-9s %7.3f s   user %6.3f s   system %6.3f s\n",
                  "Dot_Mend", $3, $6, $7; shown = 1 }
    printf "  %-9s %7.3f s   user %6.3f s   system %6.3f s   Dot_Mend/%s %6.3f\n",
           $2, $4, $8, $9, $2, $5 }' pairs.out
  awk '$1 == "yenc128" && $2 == "floor" {
    printf "\nDot_Mend/floor: %.3f\n", $5 }' pairs.out
fi

if grep -q '^check ' pairs.out; then
  echo
  echo "-verify over the plain run on yenc128 (median of the paired ratios):"
  awk '$1 == "check" {
    printf "  %-8s post: -verify %7.3f s, plain %7.3f s, ratio %6.3f\n",
           $2, $3, $4, $5 }' pairs.out
fi

echo
echo "each shape: median wall times, and the median of the paired ratios"
echo "(Dot_Mend/floor, Dot_Mend/peer; floor/peer is the ratio of the medians)"
printf '  %-8s %9s %9s %8s   %-5s %9s %8s %11s\n' shape Dot_Mend floor ratio \
  peer time ratio floor/peer
for shape in "${shapes[@]}"; do
  awk -v shape="$shape" '
    $1 == shape && $2 == "floor" { mend = $3; floor = $4; fr = $5 }
    $1 == shape && $2 != "floor" && $2 != "dd" && (best == "" || $4 < bt) {
      best = $2; bt = $4; br = $5 }
    END { printf "  %-8s %7.3f s %7.3f s %8.3f   %-5s %7.3f s %8.3f %11.3f\n",
          shape, mend, floor, fr, best, bt, br, floor / bt }' pairs.out
done

echo
echo "system calls on the input and the output (strace -c), Dot_Mend and floor:"
calls_differ=0
for shape in "${shapes[@]}"; do
  counts=()
  for program in "$mend" "$floor"; do
    : >strace.out  # strace follows a path that exists when it starts
    strace -c -e trace=read,write -P "$shape.txt" -P strace.out -o strace.log \
      "$program" "$shape.txt" strace.out >/dev/null 2>&1
    counts+=("$(awk '$NF == "read" { r = $4 } $NF == "write" { w = $4 }
                     END { printf "%d reads, %d writes", r, w }' strace.log)")
  done
  if [ "${counts[0]}" = "${counts[1]}" ]; then
    printf '  %-8s %s, the same\n' "$shape" "${counts[0]}"
  else
    printf '  %-8s Dot_Mend %s; floor %s: NOT the same\n' "$shape" \
      "${counts[0]}" "${counts[1]}"
    calls_differ=1
  fi
done
rm -f strace.out strace.log

echo
echo "user-space instructions per input byte on an 8 MiB post (callgrind):"
for shape in "${shapes[@]}"; do
  "$make_post" 8M "$seed" mid.txt mid.expected "$shape" >/dev/null
  line=$(printf '  %-8s' "$shape")
  for program in "$mend" "$floor"; do
    valgrind --tool=callgrind --callgrind-out-file=callgrind.out \
      "$program" mid.txt mid.out >/dev/null 2>callgrind.log
    cmp mid.out mid.expected
    line+=$(perl -e 'printf "   %s %.3f", $ARGV[2], $ARGV[0] / $ARGV[1]' \
      "$(sed -n 's/^summary: *//p' callgrind.out)" "$(stat -c %s mid.txt)" \
      "$(basename "$program")")
  done
  echo "$line"
done
rm -f mid.* callgrind.*

# The large post is copies of one post of up to 64 MiB end to end, which
# is again a post; it goes to /dev/shm when it has room for the post, its
# expected repair and the output, else to a folder under build/.
echo
echo "peak resident memory of Dot_Mend (/usr/bin/time -v):"
rm -f ./*.txt ./*.expected ./*.out
"$make_post" 1M "$seed" small.txt small.expected >/dev/null
to_bytes() {
  perl -e '$_ = shift; my $m = s/K$// ? 1 << 10 : s/M$// ? 1 << 20 :
    s/G$// ? 1 << 30 : 1; print $_ * $m' "$1"
}
rss_bytes=$(to_bytes "$rss_size")
unit_bytes=$((rss_bytes < 64 << 20 ? rss_bytes : 64 << 20))
big_dir="$work"
if [ "$(df --output=avail -k /dev/shm | tail -1)" -lt $((rss_bytes * 7 / 2048)) ]; then
  big_dir="$(mktemp -d "$root/build/bench-rss.XXXXXX")"
  trap 'rm -rf "$work" "$big_dir"' EXIT
fi
"$make_post" "$unit_bytes" "$seed" unit.txt unit.expected >/dev/null
copies=$(((rss_bytes + unit_bytes - 1) / unit_bytes))
for ((i = 0; i < copies; i++)); do cat unit.txt; done >"$big_dir/big.txt"
for ((i = 0; i < copies; i++)); do cat unit.expected; done >"$big_dir/big.expected"
rm -f unit.txt unit.expected
for input in small.txt "$big_dir/big.txt"; do
  for switch in "" -verify; do
    /usr/bin/time -v "$mend" "$input" "${input%.txt}.out" $switch \
      2>rss.log >/dev/null
    cmp "${input%.txt}.out" "${input%.txt}.expected"
    kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' rss.log)
    printf '  %12s bytes  %6s KiB %s\n' "$(stat -c %s "$input")" "$kib" \
      "$switch"
    rm -f "${input%.txt}.out"
  done
done
rm -f "$big_dir"/big.*

# The figures are only Dot_Mend's against the floor when both make the same
# system calls; a script that runs this must see when they do not.
if [ "$calls_differ" -ne 0 ]; then
  echo "Dot_Mend and the floor make different system calls" >&2
  exit 1
fi
