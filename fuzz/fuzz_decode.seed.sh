#!/usr/bin/env bash
# Seeds: the head of every conformance stream (its parameter sets and first
# pictures) behind each way of cutting it, with and without reordering and
# damaged-picture output.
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
  i=$((i + 1))
done
