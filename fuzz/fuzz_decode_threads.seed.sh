#!/usr/bin/env bash
# Seeds: the same as fuzz_decode's.
exec "$(dirname "$0")/fuzz_decode.seed.sh" "$@"
