#!/usr/bin/env bash
# Seeds: the parameter sets and first slice headers of every conformance
# stream (the head of each file, cut short of most slice data).
set -eu
out=$1
root=$2
conf="$root/../shared/conformance"
for s in "$conf"/avcv1/* "$conf"/frext/*; do
  case "$s" in *.tsv | *.md) continue ;; esac
  [ -f "$s" ] || continue
  head -c 1500 "$s" >"$out/$(basename "$s").head"
done
