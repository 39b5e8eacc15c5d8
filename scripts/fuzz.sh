#!/usr/bin/env bash
# Builds the bridge argument fuzzer with clang (libFuzzer + ASan + UBSan) and
# runs it for a bounded time.
#   scripts/fuzz.sh [SECONDS]     default 60
# Build output and the growing corpus go to build-fuzz/; the seeds in
# src/bridge/fuzz/corpus/ are only read. Crash inputs land in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_TO_RUN="${1:-60}"
OUT=build-fuzz
CXX="${CXX_FUZZ:-clang++}"
mkdir -p "$OUT/corpus"

SOURCES=(
  src/bridge/fuzz/args_fuzz.cpp
  src/bridge/args.cpp
  src/app/command_args.cpp
  src/osc_sender/osc_sender.cpp
)
# The dispatcher is only linked for its error texts. clang 14 cannot emit its coroutines with UBSan
# ("Cannot represent a difference across sections"), so it gets ASan only.
PLAIN_SOURCES=(src/bridge/dispatcher.cpp)

# Boost 1.74 does not detect clang's C++20 coroutines by itself.
COMMON=(-std=c++20 -g -O1 -fno-omit-frame-pointer -I src
        -DBOOST_ASIO_HAS_CO_AWAIT=1 -DBOOST_ASIO_HAS_STD_COROUTINE=1)

# Rebuild only when a source or header changed.
BIN="$OUT/args_fuzz"
if [ ! -x "$BIN" ] || [ -n "$(find src/bridge src/app src/osc_sender src/audio src/dmx src/project_files \
      -newer "$BIN" \( -name '*.cpp' -o -name '*.h' \) -print -quit)" ]; then
  echo "building $BIN"
  objects=()
  for src in "${SOURCES[@]}"; do
    obj="$OUT/$(basename "$src" .cpp).o"
    "$CXX" "${COMMON[@]}" -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined \
      -c "$src" -o "$obj"
    objects+=("$obj")
  done
  for src in "${PLAIN_SOURCES[@]}"; do
    obj="$OUT/$(basename "$src" .cpp).o"
    "$CXX" "${COMMON[@]}" -fsanitize=address -c "$src" -o "$obj"
    objects+=("$obj")
  done
  "$CXX" -fsanitize=fuzzer,address,undefined "${objects[@]}" -o "$BIN"
fi

UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
"$BIN" -max_total_time="$SECONDS_TO_RUN" -dict=src/bridge/fuzz/args.dict -max_len=4096 \
  -artifact_prefix="$OUT/" -print_final_stats=1 \
  "$OUT/corpus" src/bridge/fuzz/corpus
