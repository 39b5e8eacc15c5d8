#!/usr/bin/env bash
# Builds the browser-mode frame fuzzer (a WebSocket text frame turned into a
# request) with clang (libFuzzer + ASan + UBSan) and runs it for a bounded time.
#   scripts/fuzz_frames.sh [SECONDS]     default 60
# Build output, the growing corpus and any crash inputs go to build-fuzz-frames/;
# the seeds in src/bridge/fuzz/frames/ are only read.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/fuzz_common.sh

OUT=build-fuzz-frames
mkdir -p "$OUT/corpus"
fuzz_build "$OUT/frame_fuzz" src/bridge src/bridge/fuzz/frame_fuzz.cpp src/bridge/request_text.cpp
fuzz_run "$OUT/frame_fuzz" "${1:-60}" "$OUT" -dict=src/bridge/fuzz/args.dict -max_len=65536 -rss_limit_mb=512 \
  "$OUT/corpus" src/bridge/fuzz/frames
