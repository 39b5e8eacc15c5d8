#!/usr/bin/env bash
# Builds the update manifest and signature fuzzer with clang (libFuzzer + ASan
# + UBSan) and runs it for a bounded time.
#   scripts/fuzz_update.sh [SECONDS]     default 60
# Build output, the growing corpus and any crash inputs go to build-fuzz-update/;
# the seeds in src/update/fuzz/corpus/ are only read.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/fuzz_common.sh

OUT=build-fuzz-update
mkdir -p "$OUT/corpus"
fuzz_build "$OUT/manifest_fuzz" src/update \
  src/update/fuzz/manifest_fuzz.cpp src/update/manifest.cpp src/update/minisign.cpp $(pkg-config --cflags --libs libsodium)
fuzz_run "$OUT/manifest_fuzz" "${1:-60}" "$OUT" -dict=src/update/fuzz/manifest.dict -max_len=8192 -rss_limit_mb=512 \
  "$OUT/corpus" src/update/fuzz/corpus
