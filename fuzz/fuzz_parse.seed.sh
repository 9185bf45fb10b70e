#!/usr/bin/env bash
# Seeds: the parameter sets and first slice headers of every conformance
# stream (the head of each file, cut short of most slice data), and for the
# stage-0 mode each stream's NAL sequence with every unit cut to its first
# 48 bytes (its header), behind a configuration byte.
set -eu
out=$1
root=$2
conf="$root/../shared/conformance"
configs=(80 81 86 93 a3 b1)
n=0
for s in "$conf"/avcv1/* "$conf"/frext/*; do
  case "$s" in *.tsv | *.md) continue ;; esac
  [ -f "$s" ] || continue
  name=$(basename "$s")
  head -c 1500 "$s" >"$out/$name.head"
  config=${configs[$((n % ${#configs[@]}))]}
  n=$((n + 1))
  perl -e '
    local $/;
    open(my $f, "<", $ARGV[0]) or die;
    binmode $f;
    my @units = split /\x00\x00\x01/, <$f>;
    shift @units;
    my $seq = chr(hex($ARGV[1]));
    for my $u (@units) {
      $u =~ s/\x00+$//;
      $seq .= "\x00\x00\x01" . substr($u, 0, 48);
      last if length($seq) > 6000;
    }
    binmode STDOUT;
    print $seq;' "$s" "$config" >"$out/$name.units"
done
