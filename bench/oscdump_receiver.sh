# Sourced by the OSC benchmarks: a real oscdump on a free local port as the
# receiver, stopped (and TMP removed) when the script exits.
#   start_oscdump     sets TMP, PORT, DUMP_PID; oscdump prints to $TMP/dump.txt
TMP="$(mktemp -d)"
DUMP_PID=""
cleanup() {
  [ -n "$DUMP_PID" ] && kill "$DUMP_PID" 2>/dev/null && wait "$DUMP_PID" 2>/dev/null || true
  rm -rf "$TMP"
}
trap cleanup EXIT

start_oscdump() {
  PORT="$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("0.0.0.0",0)); print(s.getsockname()[1])')"
  oscdump -L "$PORT" > "$TMP/dump.txt" 2>/dev/null &
  DUMP_PID=$!
  # oscdump says nothing when it is ready: probe until it prints.
  for _ in $(seq 50); do
    oscsend 127.0.0.1 "$PORT" /probe
    [ -s "$TMP/dump.txt" ] && break
    sleep 0.1
  done
  [ -s "$TMP/dump.txt" ] || { echo "oscdump did not start on port $PORT" >&2; exit 1; }
}
