#!/usr/bin/env bash
# Seeds: the head of every conformance stream (its parameter sets and first
# pictures) behind each way of cutting it, with and without reordering and
# damaged-picture output, and the same head as length-prefixed NAL units
# (cut 3), which reach the decoder without the format converter; each seed
# is cut at 12002 bytes.
set -eu
out=$1
root=$2
conf="$root/../shared/conformance"
i=0
for s in "$conf"/avcv1/* "$conf"/frext/*; do
  case "$s" in *.tsv | *.md) continue ;; esac
  [ -f "$s" ] || continue
  for mode in 04 0d 16 2f; do
    { printf "\\x$mode\\xff"; head -c 12000 "$s"; } >"$out/stream_${i}_${mode}"
  done
  mode=$((i % 2 ? 0x3c : 0x34))
  perl -e '
    local $/;
    open(my $f, "<", $ARGV[0]) or die;
    binmode $f;
    my @units = split /\x00\x00\x01/, <$f>;
    shift @units;
    my $seq = chr($ARGV[1]) . "\xff";
    for my $u (@units) {
      $u =~ s/\x00+$//;
      my $room = 12002 - length($seq) - 2;
      last if $room <= 0;
      $u = substr($u, 0, $room);
      $seq .= pack("n", length $u) . $u;
    }
    binmode STDOUT;
    print $seq;' "$s" "$mode" >"$out/units_${i}"
  i=$((i + 1))
done
