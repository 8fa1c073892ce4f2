#!/usr/bin/env bash
# Times Dot_Mend side by side with plain copies (dd, cat) and with the same
# repair done by sed and by perl, all in one interleaved hyperfine run on a
# generated post, input and output on tmpfs. Also checks Dot_Mend's output,
# and prints its peak memory and its instructions per input byte.
#
#   bash bench/run.sh
#
# Settings, from the environment:
#   SIZE=256M     size of the timed post (K, M or G suffix)
#   ROUNDS=5      rounds of the interleaved run; each runs every tool twice,
#                 after one warm-up run
#   SEED=1        seed of the generated posts
#   DOT_MEND=...  the binary to measure (default: the bench build's)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
size="${SIZE:-256M}"
rounds="${ROUNDS:-5}"
seed="${SEED:-1}"

# Installs the tools that are missing, when it can.
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
command -v valgrind >/dev/null || missing+=(valgrind)
command -v perl >/dev/null || missing+=(perl)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

# The optimised build with the post generator.
cd "$root"
[ -f build/bench/CMakeCache.txt ] || cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
make_post="$root/build/bench/bench/make_post"
mend="${DOT_MEND:-$root/build/bench/Dot_Mend}"

work="$(mktemp -d /dev/shm/bench-run.XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"

post() {  # SIZE NAME: writes NAME.txt and NAME.expected
  "$make_post" "$1" "$seed" "$2.txt" "$2.expected" >/dev/null
}

# The repair, done by the two scripting tools for comparison.
sed_repair="sed -e '/^=ybegin/I,/^=yend/I s/^\\.\\././'"
perl_repair="perl -ne 'if (\$b) { if (/^=yend/i) { \$b = 0 } else { s/^\\.\\././ } } elsif (/^=ybegin/i) { \$b = 1 } print'"

echo "post of $size, seed $seed, in $work"
post "$size" big
echo "  $(stat -c %s big.txt) bytes"

"$mend" big.txt mend.out >/dev/null
cmp mend.out big.expected
echo "  Dot_Mend's output is the expected repair"
eval "$sed_repair big.txt > sed.out"
eval "$perl_repair big.txt > perl.out"
cmp -s sed.out big.expected && cmp -s perl.out big.expected &&
  echo "  sed's and perl's outputs are the same"
rm -f mend.out sed.out perl.out

# Dot_Mend writes out each 4096 bytes of text with its LFs as CR LF, so its
# writes are larger than its reads. "dd-obs" is dd with reads of 4096 bytes
# and writes of that mean size: the same system calls and one copy of each
# byte, the least that a copy with Dot_Mend's write-out can cost.
lines=$(tr -cd '\n' <big.expected | wc -c)
bytes=$(stat -c %s big.expected)
obs=$(((4096 * bytes + (bytes - lines) / 2) / (bytes - lines)))

# One hyperfine run, the tools interleaved round by round.
args=()
for ((round = 1; round <= rounds; round++)); do
  args+=(-n Dot_Mend "'$mend' big.txt mend.out >/dev/null")
  args+=(-n dd "dd if=big.txt of=dd.out bs=4096 2>/dev/null")
  args+=(-n dd-obs "dd if=big.txt of=obs.out ibs=4096 obs=$obs 2>/dev/null")
  args+=(-n cat "cat big.txt > cat.out")
  args+=(-n sed "$sed_repair big.txt > sed.out")
  args+=(-n perl "$perl_repair big.txt > perl.out")
done
hyperfine --style basic --warmup 1 --runs 2 --export-json times.json \
  "${args[@]}" >hyperfine.log
cmp mend.out big.expected

echo
echo "median wall time of $((2 * rounds)) runs each; mean user and system times"
echo "(dd-obs: dd ibs=4096 obs=$obs):"
perl -MJSON::PP -e '
  local $/; open my $f, "<", "times.json" or die; my $r = decode_json(<$f>);
  my (%times, %user, %system, @order);
  for my $b (@{$r->{results}}) {
    my $name = $b->{command};
    push @order, $name unless $times{$name};
    push @{$times{$name}}, @{$b->{times}};
    push @{$user{$name}}, $b->{user};
    push @{$system{$name}}, $b->{system};
  }
  sub mean { my $sum = 0; $sum += $_ for @_; $sum / @_ }
  my %median;
  for my $name (@order) {
    my @t = sort { $a <=> $b } @{$times{$name}};
    my $n = @t;
    $median{$name} = $n % 2 ? $t[$n / 2] : ($t[$n / 2 - 1] + $t[$n / 2]) / 2;
    printf "  %-9s %8.3f s   user %6.3f s   system %6.3f s\n", $name,
      $median{$name}, mean(@{$user{$name}}), mean(@{$system{$name}});
  }
  printf "  Dot_Mend/%-6s %6.3f\n", $_, $median{Dot_Mend} / $median{$_}
    for qw(dd dd-obs sed perl);
'

echo
echo "peak resident memory of Dot_Mend:"
post 1M small
for input in small big; do
  /usr/bin/time -v "$mend" "$input.txt" rss.out 2>rss.log >/dev/null
  kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' rss.log)
  printf "  %-9s %6s KiB\n" "$(stat -c %s "$input.txt")" "$kib"
done

echo
echo "user-space instructions (callgrind):"
post 8M mid
valgrind --tool=callgrind --callgrind-out-file=callgrind.out \
  "$mend" mid.txt mid.out >/dev/null 2>callgrind.log
cmp mid.out mid.expected
bytes=$(stat -c %s mid.txt)
instructions=$(sed -n 's/^summary: *//p' callgrind.out)
perl -e 'printf "  %d instructions for %d bytes: %.3f per byte\n",
  $ARGV[0], $ARGV[1], $ARGV[0] / $ARGV[1]' "$instructions" "$bytes"
