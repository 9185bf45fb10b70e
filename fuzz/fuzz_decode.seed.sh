#!/usr/bin/env bash
# Seeds: the head of every conformance stream (parameter sets, the first
# pictures), twice each behind configuration bytes that rotate through the
# worker counts, the cuts and both settings.
set -eu
out=$1
root=$2
conf="$root/../shared/conformance"
i=0
for s in "$conf"/avcv1/* "$conf"/frext/*; do
  case "$s" in *.tsv | *.md) continue ;; esac
  [ -f "$s" ] || continue
  a=$(( (i % 4) | 0x04 | ((i / 4 % 4) << 4) ))
  b=$(( ((i + 2) % 4) | 0x0c | (((i + 1) % 4) << 4) ))
  for c in $a $b; do
    { printf "\\x$(printf %02x $c)\\x$(printf %02x $(( i * 37 % 256 )))"; head -c 5000 "$s"; } \
      >"$out/$(basename "$s")_$c"
  done
  i=$((i + 1))
done
