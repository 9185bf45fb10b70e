#!/usr/bin/env bash
# Seeds for fuzz_vfmt: every input layout to every target at 16x16 and 34x18,
# no crop, payload of exactly the layout's size.
set -euo pipefail
out=$1
mkdir -p "$out"
bytes_x2=(0 3 3 3 3 4 4 4 8 6 4 8 6 4)
for size in "16 16" "34 18"; do
  set -- $size
  w=$1 h=$2
  for st in $(seq 0 13); do
    for tgt in $(seq 0 13); do
      f="$out/seed_${w}x${h}_${st}_${tgt}"
      printf "\\x$(printf %02x "$st")\\x$(printf %02x "$tgt")\\x00\\x00\\x$(printf %02x $((w - 8)))\\x$(printf %02x $((h - 8)))\\x04\\x04\\x04\\x04" > "$f"
      n=$(( w * h * ${bytes_x2[$st]} / 2 ))
      [ "$st" -eq 0 ] && n=$(( w * h * 3 / 2 ))
      head -c "$n" /dev/urandom >> "$f"
    done
  done
done
