#!/usr/bin/env bash
# Seeds for fuzz_vfmt: every input layout to every target at 16x16 and 34x18,
# no crop, payload of exactly the layout's size. The payload bytes come from a
# fixed linear congruential sequence, so every run writes the same seeds.
set -euo pipefail
out=$1
mkdir -p "$out"
bytes_x2=(0 3 3 3 3 4 4 4 8 6 4 8 6 4)

# Pseudo-random bytes, the same on every run: the largest payload (34x18 at 4
# bytes a pixel) plus one start offset per seed.
pool=$out/.pool
x=2014 escapes= byte=
for ((i = 0; i < 34 * 18 * 4 + 14 * 14; i++)); do
  x=$(((x * 1103515245 + 12345) & 0x7fffffff))
  printf -v byte '\\x%02x' $((x >> 16 & 255))
  escapes+=$byte
done
printf "$escapes" >"$pool"

for size in "16 16" "34 18"; do
  set -- $size
  w=$1 h=$2
  for st in $(seq 0 13); do
    for tgt in $(seq 0 13); do
      f="$out/seed_${w}x${h}_${st}_${tgt}"
      printf "\\x$(printf %02x "$st")\\x$(printf %02x "$tgt")\\x00\\x00\\x$(printf %02x $((w - 8)))\\x$(printf %02x $((h - 8)))\\x04\\x04\\x04\\x04" > "$f"
      n=$(( w * h * ${bytes_x2[$st]} / 2 ))
      [ "$st" -eq 0 ] && n=$(( w * h * 3 / 2 ))
      tail -c +$((st * 14 + tgt + 1)) "$pool" | head -c "$n" >> "$f"
    done
  done
done
rm -f "$pool"
