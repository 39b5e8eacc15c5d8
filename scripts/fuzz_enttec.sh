#!/usr/bin/env bash
# Builds the DMX USB Pro reader fuzzer with clang (libFuzzer + ASan + UBSan)
# and runs it for a bounded time.
#   scripts/fuzz_enttec.sh [SECONDS]     default 60
# Build output, the growing corpus and any crash inputs go to build-fuzz-enttec/;
# the seeds in src/enttec/fuzz/corpus/ are only read.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_TO_RUN="${1:-60}"
OUT=build-fuzz-enttec
CXX="${CXX_FUZZ:-clang++}"
mkdir -p "$OUT/corpus"

SOURCES=(
  src/enttec/fuzz/read_dmx_fuzz.cpp
  src/enttec/enttec.cpp
  src/enttec/serial_port.cpp
  src/logging/logger.cpp
  src/bridge/events.cpp
)

BIN="$OUT/read_dmx_fuzz"
if [ ! -x "$BIN" ] || [ -n "$(find src/enttec src/logging src/bridge -newer "$BIN" \( -name '*.cpp' -o -name '*.h' \) -print -quit)" ]; then
  echo "building $BIN"
  "$CXX" -std=c++20 -g -O1 -fno-omit-frame-pointer -I src \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    "${SOURCES[@]}" -o "$BIN"
fi

UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
"$BIN" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -rss_limit_mb=512 \
  -artifact_prefix="$OUT/" -print_final_stats=1 \
  "$OUT/corpus" src/enttec/fuzz/corpus
