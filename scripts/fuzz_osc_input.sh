#!/usr/bin/env bash
# Builds the OSC input decoder fuzzer with clang (libFuzzer + ASan + UBSan)
# and runs it for a bounded time.
#   scripts/fuzz_osc_input.sh [SECONDS]     default 60
# Build output, the growing corpus and any crash inputs go to build-fuzz-osc/.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_TO_RUN="${1:-60}"
OUT=build-fuzz-osc
CXX="${CXX_FUZZ:-clang++}"
mkdir -p "$OUT/corpus"

BIN="$OUT/decode_fuzz"
if [ ! -x "$BIN" ] || [ -n "$(find src/osc_input -newer "$BIN" \( -name '*.cpp' -o -name '*.h' \) -print -quit)" ]; then
  echo "building $BIN"
  "$CXX" -std=c++20 -g -O1 -fno-omit-frame-pointer -I src \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    src/osc_input/fuzz/decode_fuzz.cpp src/osc_input/decode.cpp -o "$BIN"
fi
# Seeds: a message with every argument kind and a nested bundle.
printf '/a/b\0\0\0\0,ifsTFNI\0\0\0\0\1\0\0\0\0hi\0\0' > "$OUT/corpus/seed-message"
printf '#bundle\0\0\0\0\0\0\0\0\1\0\0\0\x0c/x\0\0,i\0\0\0\0\0\7' > "$OUT/corpus/seed-bundle"

UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
"$BIN" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -rss_limit_mb=512 \
  -artifact_prefix="$OUT/" -print_final_stats=1 "$OUT/corpus"
