#!/usr/bin/env bash
# Per-message cost of our OSC sender against liblo's oscsend, same message,
# same receiver (a real oscdump on a free local port).
#
#   bench/osc_vs_oscsend.sh [N]        N messages per way (default 200)
#
# oscsend is one process per message, so the fair comparison is our call mode
# (`orbelune-design call send_osc_message ...`, also one process per message).
# The in-process figure (Google Benchmark's BM_SendOscMessage) is printed
# separately: it is what a send costs inside the running program.
#
# ORB_EXE   the executable            (default build/orbelune-design)
# OSC_BENCH the benchmark program     (default build-osc/bench/osc_bench, then build/bench/osc_bench)
set -euo pipefail
cd "$(dirname "$0")/.."

N="${1:-200}"
[[ "$N" =~ ^[1-9][0-9]*$ ]] || { echo "N must be a whole number of messages, at least 1" >&2; exit 2; }
ORB_EXE="${ORB_EXE:-build/orbelune-design}"
if [ -z "${OSC_BENCH:-}" ]; then
  for c in build-osc/bench/osc_bench build/bench/osc_bench; do
    [ -x "$c" ] && OSC_BENCH="$c" && break
  done
fi
for tool in oscsend oscdump python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

ADDRESS=/lx/cue/go
OSCSEND_ARGS=(ifsT 12 0.75 scene/intro)
ORB_JSON_TEMPLATE='{"host":"127.0.0.1","port":PORT,"address":"/lx/cue/go","args":[{"type":"int","value":12},{"type":"float","value":0.75},{"type":"string","value":"scene/intro"},{"type":"boolean","value":true}]}'

. bench/oscdump_receiver.sh
start_oscdump

lines() { wc -l < "$TMP/dump.txt"; }
now_ns() { date +%s%N; }
# Waits until oscdump has printed $1 lines, at most 2 s.
wait_lines() { for _ in $(seq 200); do [ "$(lines)" -ge "$1" ] && return 0; sleep 0.01; done; return 0; }

# --- oscsend, one process per message ---
start_lines=$(lines)
t0=$(now_ns)
for _ in $(seq "$N"); do oscsend 127.0.0.1 "$PORT" "$ADDRESS" "${OSCSEND_ARGS[@]}"; done
t1=$(now_ns)
wait_lines $((start_lines + N))
oscsend_ns=$(( (t1 - t0) / N ))
oscsend_got=$(( $(lines) - start_lines ))
oscsend_line="$(tail -n 1 "$TMP/dump.txt" | cut -d' ' -f2-)"

# --- our call mode, one process per message ---
ours_proc_ns=""
if [ -x "$ORB_EXE" ]; then
  json="${ORB_JSON_TEMPLATE/PORT/$PORT}"
  start_lines=$(lines)
  t0=$(now_ns)
  for _ in $(seq "$N"); do "$ORB_EXE" call send_osc_message "$json" >/dev/null 2>&1; done
  t1=$(now_ns)
  wait_lines $((start_lines + N))
  ours_proc_ns=$(( (t1 - t0) / N ))
  ours_proc_got=$(( $(lines) - start_lines ))
  ours_line="$(tail -n 1 "$TMP/dump.txt" | cut -d' ' -f2-)"
  # How much of that is just starting the executable.
  t0=$(now_ns)
  for _ in $(seq "$N"); do "$ORB_EXE" --version >/dev/null 2>&1; done
  t1=$(now_ns)
  ours_start_ns=$(( (t1 - t0) / N ))
else
  echo "note: $ORB_EXE not built; skipping the per-process run of our sender" >&2
fi

# --- our sender in-process (Google Benchmark) ---
ours_inproc_ns=""
if [ -n "${OSC_BENCH:-}" ]; then
  "$OSC_BENCH" --benchmark_filter='BM_SendOscMessage' --benchmark_format=json \
    --benchmark_out="$TMP/bench.json" --benchmark_out_format=json >/dev/null 2>&1
  ours_inproc_ns="$(python3 -c '
import json, sys
import math
found = [x for x in json.load(open(sys.argv[1]))["benchmarks"] if x["name"].startswith("BM_SendOscMessage")]
if not found:
    sys.exit("BM_SendOscMessage did not run")
b = found[0]
if b.get("error_occurred"):
    sys.exit("BM_SendOscMessage failed: " + b.get("error_message", "no reason given"))
scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
ns = b["real_time"] * scale
if not math.isfinite(ns) or ns <= 0:
    sys.exit(f"BM_SendOscMessage measured no time ({b['real_time']} {b['time_unit']})")
print(max(1, round(ns)))' "$TMP/bench.json")"
else
  echo "note: osc_bench not built (cmake --build <dir> --target osc_bench); skipping the in-process figure" >&2
fi

us() { python3 -c "print(f'{$1/1000:10.1f} us')"; }
ratio() { python3 -c "print(f'{$1/$2:8.2f}')"; }

echo "OSC message $ADDRESS ifsT, $N messages per way, receiver oscdump on 127.0.0.1:$PORT"
printf '  %-40s %s   (received %s/%s)\n' "oscsend, one process per message" "$(us "$oscsend_ns")" "$oscsend_got" "$N"
if [ -n "$ours_proc_ns" ]; then
  printf '  %-40s %s   (received %s/%s)\n' "ours, call mode, one process per message" "$(us "$ours_proc_ns")" "$ours_proc_got" "$N"
  printf '  %-40s %s\n' "  of which process start (--version)" "$(us "$ours_start_ns")"
fi
if [ -n "$ours_inproc_ns" ]; then
  printf '  %-40s %s\n' "ours, in-process send_osc_message" "$(us "$ours_inproc_ns")"
fi
echo "ratios (oscsend time / ours; above 1 means ours is faster):"
if [ -n "$ours_proc_ns" ]; then
  printf '  %-40s %s\n' "per process vs per process" "$(ratio "$oscsend_ns" "$ours_proc_ns")"
  [ "$ours_line" = "$oscsend_line" ] && echo "  same message seen by oscdump both ways: $ours_line" \
    || echo "  MESSAGES DIFFER: oscsend '$oscsend_line' vs ours '$ours_line'"
fi
if [ -n "$ours_inproc_ns" ]; then
  printf '  %-40s %s   (not like for like: no process start)\n' "in-process vs oscsend per process" "$(ratio "$oscsend_ns" "$ours_inproc_ns")"
fi
