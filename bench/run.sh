#!/usr/bin/env bash
# Times Dot_Mend against its floor (bench/floor.cc: Dot_Mend's reads, writes
# and line-end translation, and nothing else), against dd, and against the
# same repair done by sed, perl and mawk, on generated posts of seven
# shapes, and -verify against the plain run, from files and through pipes,
# input and output in memory (/dev/shm) where there is room. Every figure is the median of paired runs,
# each run of Dot_Mend next to a run of the other program, all pairs of all
# shapes interleaved round by round, with its spread: the interquartile range
# of the paired ratios and a bootstrap 95% interval of their median. Also
# checks every output byte for byte, checks with strace that the floor makes
# Dot_Mend's reads and writes, and prints Dot_Mend's peak memory and its
# instructions per input byte.
#
#   bash bench/run.sh
#   BASE=old/Dot_Mend ROUNDS=21 bash bench/run.sh    # two binaries compared
#
# Settings, from the environment:
#   SIZE=64M      size of each timed post (K, M or G suffix); 256M for the
#                 figures in bench/README.md
#   PARTS_SIZE=128M  size of the post of many small parts (about 850)
#   ROUNDS=5      rounds of paired runs; 21 to see a 2% difference on most
#                 posts here (bench/README.md)
#   SHAPE=all     yenc128, short, dots, long, lf, plain, parts, or all of
#                 them (see bench/make_post.cc)
#   RSS_SIZE=2G   size of the large post of the peak memory check
#   SEED=1        seed of the generated posts
#   DOT_MEND=...  the binary to measure (default: the bench build's)
#   BASE=...      a second binary, timed against DOT_MEND in pairs of their
#                 own on the same posts, interleaved with the other pairs
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
size="${SIZE:-64M}"
rounds="${ROUNDS:-5}"
rss_size="${RSS_SIZE:-2G}"
parts_size="${PARTS_SIZE:-128M}"
seed="${SEED:-1}"
all_shapes=(yenc128 short dots long lf plain parts)
if [ "${SHAPE:-all}" = all ]; then
  shapes=("${all_shapes[@]}")
else
  shapes=("$SHAPE")
fi

# The tools that are missing (.ci/packages, group bench).
bash "$root/.ci/install" bench

base=""
if [ -n "${BASE:-}" ]; then
  [ -x "$BASE" ] || { echo "BASE=$BASE is not an executable" >&2; exit 2; }
  base="$(realpath "$BASE")"
fi

# The optimised build with the post generator and the floor.
cd "$root"
[ -f build/bench/CMakeCache.txt ] || cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
make_post="$root/build/bench/bench/make_post"
floor="$root/build/bench/bench/floor"
mend="${DOT_MEND:-$root/build/bench/Dot_Mend}"

to_bytes() {
  perl -e '$_ = shift; my $m = s/K$// ? 1 << 10 : s/M$// ? 1 << 20 :
    s/G$// ? 1 << 30 : 1; print $_ * $m' "$1"
}
# Each shape's post and its expected repair, and the outputs of the runs,
# in memory when /dev/shm has room for them, else in a folder under build/.
largest=$(to_bytes "$size")
[ "$(to_bytes "$parts_size")" -gt "$largest" ] && largest=$(to_bytes "$parts_size")
need_kib=$(((2 * ${#shapes[@]} + 8) * largest / 1024))
work_parent=/dev/shm
if [ "$(df --output=avail -k /dev/shm | tail -1)" -lt "$need_kib" ]; then
  work_parent="$root/build"
fi
work="$(mktemp -d "$work_parent/bench-run.XXXXXX")"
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

echo "posts of $size (parts: $parts_size), seed $seed, rounds $rounds, in $work"
plan="$work/plan"
: >"$plan"
for shape in "${shapes[@]}"; do
  post_size=$size
  [ "$shape" = parts ] && post_size=$parts_size
  "$make_post" "$post_size" "$seed" "$shape.txt" "$shape.expected" "$shape" \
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
  if [ "$shape" = yenc128 ] || [ "$shape" = parts ]; then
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
      printf '%s\t%s\t%s\t%s\n' "verify-$shape" "$form" \
        "'$mend' $post check.out -verify >/dev/null" \
        "'$mend' $post plain.out >/dev/null" >>"$plan"
    done
    # The same through a pipe, against the plain run through the same pipe:
    # the input from cat, and the output into cat. -verify holds each block
    # in a temporary file ($TMPDIR, else /tmp) until it is decided.
    in_pipe() { echo "cat $1 | '$mend' /dev/stdin $2 $3 >/dev/null"; }
    out_pipe() { echo "'$mend' $1 /dev/fd/3 $3 3>&1 >/dev/null | cat >$2"; }
    for pipe in in_pipe out_pipe; do
      for form in stuffed clean; do
        post=$shape.txt
        [ $form = clean ] && post=$shape.expected
        sh -c "$($pipe "$post" check.out -verify)"
        cmp check.out "$shape.expected"
        printf '%s\t%s\t%s\t%s\n' "verify-$shape-${pipe%_pipe}-pipe" "$form" \
          "$($pipe "$post" check.out -verify)" \
          "$($pipe "$post" plain.out "")" >>"$plan"
      done
    done
  fi
  if [ -n "$base" ]; then
    # The second binary on the same post, plain and, where the check is
    # timed, with -verify; it too must write the expected repair.
    "$base" "$shape.txt" base.out >/dev/null
    cmp base.out "$shape.expected"
    printf '%s\t%s\t%s\t%s\n' "base-$shape" plain "$mend_run" \
      "'$base' $shape.txt base.out >/dev/null" >>"$plan"
    if [ "$shape" = yenc128 ] || [ "$shape" = parts ]; then
      "$base" "$shape.txt" base.out -verify >/dev/null
      cmp base.out "$shape.expected"
      printf '%s\t%s\t%s\t%s\n' "base-$shape" -verify \
        "'$mend' $shape.txt check.out -verify >/dev/null" \
        "'$base' $shape.txt base.out -verify >/dev/null" >>"$plan"
    fi
  fi
  if [ "$shape" = yenc128 ]; then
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
# rounds and second in even ones. Prints, per pair, the median wall times;
# the median of the ratios of the pairs, their quartiles and a bootstrap
# 95% interval of that median (2000 resamples, with a fixed seed); and the
# mean user and system times.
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
# The p-quantile of sorted values, between the two nearest.
sub quantile { my ($p, @s) = @_; my $at = $p * $#s; my $i = int $at;
  $i == $#s ? $s[$i] : $s[$i] + ($at - $i) * ($s[$i + 1] - $s[$i]) }
sub median { quantile(0.5, sort { $a <=> $b } @_) }
sub mean { my $s = 0; $s += $_ for @_; $s / @_ }
# The 2.5% and 97.5% quantiles of the medians of resamples.
sub interval {
  my @values = @_;
  srand(1);
  my @medians = sort { $a <=> $b } map {
    median(map { $values[int rand @values] } @values) } 1 .. 2000;
  return (quantile(0.025, @medians), quantile(0.975, @medians));
}
for my $i (0 .. $#pairs) {
  my ($shape, $other) = @{$pairs[$i]};
  my @r = @{$runs[$i]};
  my @ratios = sort { $a <=> $b } map { $_->[0][0] / $_->[1][0] } @r;
  printf "%s %s %.4f %.4f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f\n",
    $shape, $other,
    median(map { $_->[0][0] } @r), median(map { $_->[1][0] } @r),
    median(@ratios), quantile(0.25, @ratios), quantile(0.75, @ratios),
    interval(@ratios),
    mean(map { $_->[0][1] } @r), mean(map { $_->[0][2] } @r),
    mean(map { $_->[1][1] } @r), mean(map { $_->[1][2] } @r);
}
PERL
echo
echo "paired runs ($rounds rounds) ..."
perl pairs.pl "$rounds" "$plan" >pairs.out

# Fields of pairs.out: 1 shape, 2 other, 3 and 4 the medians of Dot_Mend
# and of the other, 5 the median ratio, 6 and 7 its quartiles, 8 and 9 its
# 95% interval, 10 to 13 the mean user and system times.
spread='function spread() {
  return sprintf("%6.3f  IQR %5.3f-%5.3f  95%% %5.3f-%5.3f", $5, $6, $7, $8, $9)
}'
echo
echo "Each ratio is the median of the ratios of the pairs, with their"
echo "interquartile range (IQR) and a bootstrap 95% interval of the median."

if grep -q '^yenc128 ' pairs.out; then
  echo
  echo "yenc128: median wall time over $rounds pairs; mean user and system time"
  awk "$spread"'
    $1 == "yenc128" {
      if (!shown) { printf "  %-9s %7.3f s   user %6.3f s   system %6.3f s\n",
                    "Dot_Mend", $3, $10, $11; shown = 1 }
      printf "  %-9s %7.3f s   user %6.3f s   system %6.3f s\n", $2, $4, $12, $13
      printf "      Dot_Mend/%-5s %s\n", $2, spread() }' pairs.out
fi

if grep -q '^verify-' pairs.out; then
  echo
  echo "-verify over the plain run on the same post (median wall times):"
  awk "$spread"'
    $1 ~ /^verify-/ { shape = substr($1, 8)
      printf "  %-22s %-8s -verify %7.3f s, plain %7.3f s\n", shape, $2, $3, $4
      printf "      -verify/plain  %s\n", spread() }' pairs.out
fi

if grep -q '^base-' pairs.out; then
  echo
  echo "Dot_Mend ($mend)"
  echo "over BASE ($base), each on the same post:"
  awk "$spread"'
    $1 ~ /^base-/ { shape = substr($1, 6)
      printf "  %-8s %-8s Dot_Mend %7.3f s, BASE %7.3f s\n", shape, $2, $3, $4
      printf "      Dot_Mend/BASE  %s\n", spread() }' pairs.out
fi

echo
echo "each shape: median wall times, Dot_Mend over the floor"
for shape in "${shapes[@]}"; do
  awk -v shape="$shape" "$spread"'
    $1 == shape && $2 == "floor" {
      printf "  %-8s Dot_Mend %7.3f s, floor %7.3f s, Dot_Mend/floor %s\n",
        shape, $3, $4, spread() }' pairs.out
done
echo
echo "each shape: Dot_Mend over the fastest peer (floor/peer is the ratio of"
echo "the medians)"
for shape in "${shapes[@]}"; do
  awk -v shape="$shape" "$spread"'
    $1 == shape && $2 == "floor" { floor = $4 }
    $1 == shape && $2 != "floor" && $2 != "dd" && (best == "" || $4 < bt) {
      best = $2; bt = $4; line = spread() }
    END { if (best != "")
      printf "  %-8s %-5s %7.3f s, Dot_Mend/%-5s %s, floor/peer %6.3f\n",
        shape, best, bt, best, line, floor / bt }' pairs.out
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
