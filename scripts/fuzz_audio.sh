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
CXX="${CXX_FUZZ:-clang++}"
mkdir -p "$OUT/corpus" "$OUT/seeds"

if [ -z "$(ls -A "$OUT/seeds")" ]; then
  sox -q -n -r 8000 -c 2 "$OUT/seeds/tone.wav" synth 0.05 sine 440
  sox -q "$OUT/seeds/tone.wav" "$OUT/seeds/tone.flac"
  sox -q "$OUT/seeds/tone.wav" -t vorbis "$OUT/seeds/tone.ogg"
  sox -q "$OUT/seeds/tone.wav" -t mp3 "$OUT/seeds/tone.mp3"
  sox -q -n -r 8000 -c 1 -b 8 "$OUT/seeds/tone8.wav" synth 0.02 sine 440
fi

BIN="$OUT/decode_fuzz"
if [ ! -x "$BIN" ] || [ -n "$(find src/audio -newer "$BIN" \( -name '*.cpp' -o -name '*.h' \) -print -quit)" ]; then
  echo "building $BIN"
  "$CXX" -std=c++20 -g -O1 -fno-omit-frame-pointer -I src \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    src/audio/fuzz/decode_fuzz.cpp src/audio/cache.cpp src/audio/vorbis_reader.cpp \
    $(pkg-config --cflags --libs sndfile libavformat libavcodec libavutil) -o "$BIN"
fi

UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=allocator_may_return_null=1 \
"$BIN" -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$OUT/" -print_final_stats=1 \
  "$OUT/corpus" "$OUT/seeds"
