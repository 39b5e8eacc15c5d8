#!/usr/bin/env bash
# Builds the OSC input decoder fuzzer with clang (libFuzzer + ASan + UBSan)
# and runs it for a bounded time.
#   scripts/fuzz_osc_input.sh [SECONDS]     default 60
# Build output, the growing corpus and any crash inputs go to build-fuzz-osc/.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/fuzz_common.sh

OUT=build-fuzz-osc
mkdir -p "$OUT/corpus"
fuzz_build "$OUT/decode_fuzz" src/osc_input src/osc_input/fuzz/decode_fuzz.cpp src/osc_input/decode.cpp
# Seeds: a message with every argument kind and a nested bundle.
printf '/a/b\0\0\0\0,ifsTFNI\0\0\0\0\1\0\0\0\0hi\0\0' > "$OUT/corpus/seed-message"
printf '#bundle\0\0\0\0\0\0\0\0\1\0\0\0\x0c/x\0\0,i\0\0\0\0\0\7' > "$OUT/corpus/seed-bundle"
fuzz_run "$OUT/decode_fuzz" "${1:-60}" "$OUT" -max_len=4096 -rss_limit_mb=512 "$OUT/corpus"
