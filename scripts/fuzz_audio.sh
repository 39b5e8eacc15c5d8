#!/usr/bin/env bash
# Builds the audio decoding fuzzer with clang (libFuzzer + ASan + UBSan) and
# runs it for a bounded time.
#   scripts/fuzz_audio.sh [SECONDS]     default 60
# Seeds are small real files made by sox on the first run; the corpus and any
# crash inputs go to build-fuzz/audio/.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_TO_RUN="${1:-60}"
OUT=build-fuzz/audio
mkdir -p "$OUT/corpus" "$OUT/seeds"

if [ -z "$(ls -A "$OUT/seeds")" ]; then
  sox -q -n -r 8000 -c 2 "$OUT/seeds/tone.wav" synth 0.05 sine 440
  sox -q "$OUT/seeds/tone.wav" "$OUT/seeds/tone.flac"
  sox -q "$OUT/seeds/tone.wav" -t vorbis "$OUT/seeds/tone.ogg"
  sox -q "$OUT/seeds/tone.wav" -t mp3 "$OUT/seeds/tone.mp3"
  sox -q -n -r 8000 -c 1 -b 8 "$OUT/seeds/tone8.wav" synth 0.02 sine 440
fi

. scripts/fuzz_common.sh
BIN="$OUT/decode_fuzz"
# The decoder's own files: the audio module's internal headers are open to
# them only (ORB_MODULE_AUDIO), as in the build.
fuzz_build "$BIN" "src/audio src/common" -DORB_MODULE_AUDIO \
  src/audio/fuzz/decode_fuzz.cpp src/audio/cache.cpp src/audio/decode_pool.cpp src/audio/vorbis_reader.cpp \
  $(pkg-config --cflags --libs sndfile libavformat libavcodec libavutil) -pthread

ASAN_OPTIONS=allocator_may_return_null=1 \
fuzz_run "$BIN" "$SECONDS_TO_RUN" "$OUT" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  "$OUT/corpus" "$OUT/seeds"
