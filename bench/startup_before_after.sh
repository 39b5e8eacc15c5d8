#!/usr/bin/env bash
# Start-up and no-op round trips of two builds, in one run:
#   - start-up per process of --version, --help and `call send_osc_message`
#     (to a local oscdump), next to liblo's oscsend sending the same message;
#   - the no-op round trip through the dispatcher, browser mode's WebSocket
#     and call mode (build/bench/bridge_bench), and through the desktop's
#     script bridge (bench/desktop_roundtrip.sh).
#
#   bench/startup_before_after.sh [N]     N processes per start-up figure (default 200)
#
# ORB_EXE            the executable (default build/orbelune-design)
# ORB_BINARY_BEFORE  the executable to compare with (its engine and desktop
#                    module beside it); without it only ORB_EXE is measured
# BRIDGE_BENCH       default build/bench/bridge_bench
# BRIDGE_BENCH_BEFORE  bridge_bench of the build compared with, for the
#                    in-process dispatcher figure
# The machine's load (uptime) is printed with each part: figures taken under
# another load are not comparable.
set -euo pipefail
cd "$(dirname "$0")/.."
N="${1:-200}"
ORB_EXE="${ORB_EXE:-build/orbelune-design}"
BRIDGE_BENCH="${BRIDGE_BENCH:-build/bench/bridge_bench}"
for tool in oscsend oscdump python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

labels=(after)
declare -A exe=([after]="$ORB_EXE")
if [ -n "${ORB_BINARY_BEFORE:-}" ]; then labels=(before after); exe[before]="$ORB_BINARY_BEFORE"; fi
load() { echo "  (load: $(uptime | sed 's/.*load average: //'))"; }

. bench/oscdump_receiver.sh
start_oscdump
JSON='{"host":"127.0.0.1","port":'"$PORT"',"address":"/lx/cue/go","args":[{"type":"int","value":12},{"type":"float","value":0.75},{"type":"string","value":"scene/intro"},{"type":"boolean","value":true}]}'

# measure WHAT: N runs of each build (and of oscsend for the OSC message);
# time_block CMD...: nanoseconds of 10 runs of CMD. The builds take turns in
# blocks of 10, so a change of load hits both.
declare -A total
time_block() { local t0 t1; t0=$(date +%s%N); for _ in $(seq 10); do "$@" >/dev/null 2>&1 || true; done; t1=$(date +%s%N); echo $((t1 - t0)); }
measure() {
  local what=$1; shift
  for l in "${labels[@]}" oscsend; do total[$l]=0; done
  for ((b = 0; b < N / 10; b++)); do
    for l in "${labels[@]}"; do
      case $what in
        version) ns=$(time_block "${exe[$l]}" --version) ;;
        help) ns=$(time_block "${exe[$l]}" --help) ;;
        osc) ns=$(time_block "${exe[$l]}" call send_osc_message "$JSON") ;;
      esac
      total[$l]=$((total[$l] + ns))
    done
    [ "$what" = osc ] && total[oscsend]=$((total[oscsend] + $(time_block oscsend 127.0.0.1 "$PORT" /lx/cue/go ifsT 12 0.75 scene/intro)))
  done
  return 0
}
ms() { python3 -c "print(f'{$1 / $N / 1e6:8.2f} ms')"; }

echo "start-up per process, mean of $N:"
for what in version help osc; do
  measure $what
  for l in "${labels[@]}"; do printf '  %-28s %-7s %s\n' "$what" "$l" "$(ms ${total[$l]})"; done
  if [ $what = osc ]; then
    printf '  %-28s %-7s %s\n' "oscsend (same message)" "" "$(ms ${total[oscsend]})"
    for l in "${labels[@]}"; do
      printf '  %-28s %-7s %s\n' "ratio oscsend / ours" "$l" "$(python3 -c "print(f'{${total[oscsend]} / ${total[$l]}:8.2f}')")"
    done
  fi
done
load

echo "no-op round trip: dispatcher, browser-mode WebSocket, call mode (bridge_bench):"
if [ -x "$BRIDGE_BENCH" ]; then
  if [ -n "${BRIDGE_BENCH_BEFORE:-}" ]; then
    "$BRIDGE_BENCH_BEFORE" --benchmark_filter=BM_DispatcherNoop 2>&1 | grep -E "^BM_" | sed 's/^/  before: /'
  fi
  ORB_BINARY="$ORB_EXE" ORB_BENCH_ROUNDS="${ORB_BENCH_ROUNDS:-3}" "$BRIDGE_BENCH" 2>&1 | grep -E "^BM_" | sed 's/^/  /'
  load
else
  echo "  $BRIDGE_BENCH not built (cmake --build build --target bridge_bench)"
fi

echo "no-op round trip: desktop script bridge:"
ORB_EXE="$ORB_EXE" bench/desktop_roundtrip.sh "${DESKTOP_CALLS:-2000}" "${DESKTOP_RUNS:-3}" | sed 's/^/  /'
load
