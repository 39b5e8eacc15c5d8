#!/usr/bin/env bash
# Round trip of a no-op command (stop_all_audio) through the desktop's script
# bridge: a page in the real desktop window under Xvfb awaits N calls in a row.
#
#   bench/desktop_roundtrip.sh [N] [RUNS]     (defaults 2000 calls, 3 runs)
#
# ORB_EXE            the executable (default build/orbelune-design)
# ORB_BINARY_BEFORE  another executable to measure in the same run, runs
#                    alternating (and which goes first too), so a change is
#                    compared with the one before
set -euo pipefail
cd "$(dirname "$0")/.."
N="${1:-2000}"
RUNS="${2:-3}"
ORB_EXE="${ORB_EXE:-build/orbelune-design}"
HERE="$(pwd)/bench"

. tests/desktop/common.sh
desktop_test_setup desktop-rt desktop_roundtrip.js
sed -i "s/__CALLS__/$N/" "$ORBELUNE_DESKTOP_TEST_SCRIPT"

# one_run EXE: prints the mean nanoseconds per call.
one_run() {
  xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    "$0" > /dev/null 2>&1 &
    app=$!
    for i in $(seq 1 1200); do [ "$(grep -c "/rt/\|/failed" "$1")" -gt "$2" ] && break; sleep 0.1; done
    kill $app; wait $app 2>/dev/null
  ' "$1" "$WORK/osc.txt" "$(grep -c "/rt/\|/failed" "$WORK/osc.txt" || true)"
  grep -o "/rt/[0-9]*" "$WORK/osc.txt" | tail -1 | cut -d/ -f3
}

declare -A sum count
labels=(after)
[ -n "${ORB_BINARY_BEFORE:-}" ] && labels=(before after)
for ((r = 1; r <= RUNS; r++)); do
  # Which goes first alternates: the second of two runs back to back was
  # slower here whichever executable it was.
  order=("${labels[@]}")
  ((r % 2 == 0)) && [ ${#labels[@]} -eq 2 ] && order=(after before)
  for label in "${order[@]}"; do
    exe="$ORB_EXE"; [ "$label" = before ] && exe="$ORB_BINARY_BEFORE"
    ns=$(one_run "$exe")
    [ -n "$ns" ] || { echo "run $r ($label): no figure" >&2; continue; }
    printf '  run %d %-7s %8.1f us per call\n' "$r" "$label" "$(python3 -c "print($ns/1000)")"
    sum[$label]=$(( ${sum[$label]:-0} + ns )); count[$label]=$(( ${count[$label]:-0} + 1 ))
  done
done
echo "desktop script bridge, stop_all_audio, $N awaited calls per run:"
for label in "${labels[@]}"; do
  [ "${count[$label]:-0}" -gt 0 ] && printf '  %-7s %8.1f us per call (mean of %d runs)\n' "$label" \
    "$(python3 -c "print(${sum[$label]}/${count[$label]}/1000)")" "${count[$label]}"
done
