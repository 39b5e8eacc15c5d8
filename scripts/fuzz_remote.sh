#!/usr/bin/env bash
# Builds the coordinator message fuzzer (what hosts and clients send, the
# state post body) with clang (libFuzzer + ASan + UBSan) and runs it for a
# bounded time.
#   scripts/fuzz_remote.sh [SECONDS]     default 60
# Build output, the growing corpus and any crash inputs go to build-fuzz-remote/;
# the seeds in src/remote/fuzz/corpus/ are only read.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/fuzz_common.sh

OUT=build-fuzz-remote
mkdir -p "$OUT/corpus"
fuzz_build "$OUT/messages_fuzz" src/remote -DORB_MODULE_REMOTE \
  src/remote/fuzz/messages_fuzz.cpp src/remote/hub.cpp src/remote/guard.cpp $(pkg-config --cflags --libs libsodium)
fuzz_run "$OUT/messages_fuzz" "${1:-60}" "$OUT" -dict=src/remote/fuzz/messages.dict -max_len=8192 -rss_limit_mb=512 \
  "$OUT/corpus" src/remote/fuzz/corpus
