#!/usr/bin/env bash
# Builds the DMX USB Pro reader fuzzer with clang (libFuzzer + ASan + UBSan)
# and runs it for a bounded time.
#   scripts/fuzz_enttec.sh [SECONDS]     default 60
# Build output, the growing corpus and any crash inputs go to build-fuzz-enttec/;
# the seeds in src/enttec/fuzz/corpus/ are only read.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/fuzz_common.sh

OUT=build-fuzz-enttec
mkdir -p "$OUT/corpus"
fuzz_build "$OUT/read_dmx_fuzz" "src/enttec src/logging src/bridge" \
  src/enttec/fuzz/read_dmx_fuzz.cpp src/enttec/enttec.cpp src/enttec/serial_port.cpp src/logging/logger.cpp \
  src/bridge/events.cpp
fuzz_run "$OUT/read_dmx_fuzz" "${1:-60}" "$OUT" -max_len=4096 -rss_limit_mb=512 "$OUT/corpus" src/enttec/fuzz/corpus
