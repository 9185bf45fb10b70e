#!/usr/bin/env bash
# Seeds: the head of a few conformance streams for each path, and a packet
# list holding a STAP-A and an FU-A unit.
set -eu
out=$1
root=$2
streams=("$root/../shared/conformance/avcv1/BA_MW_D.264" "$root/../shared/conformance/frext/FRExt1_Panasonic.avc")
i=0
for s in "${streams[@]}"; do
  [ -f "$s" ] || continue
  for mode in 0 1 3; do
    { printf "\\x0$mode\\x80"; head -c 3000 "$s"; } >"$out/stream_${i}_${mode}"
  done
  i=$((i + 1))
done
printf '\x02\x80\x09\x01\x18\x00\x02\x67\x42\x00\x01\x68\x03\x00\x7c\x85\x01\x03\x01\x7c\x45\x02' >"$out/packets"
