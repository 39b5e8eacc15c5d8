# Shared by the desktop tests: a private work folder, a free UDP port with
# `oscdump` writing what the page reports to "$WORK/osc.txt", the page script
# with that port filled in, and private data, config and home folders.
#   desktop_test_setup NAME SCRIPT.js   (sets WORK, PORT; exports the rest)
desktop_test_setup() {
  WORK="$(mktemp -d "/tmp/orb-$1.XXXXXX")"
  trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"' EXIT
  PORT=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  sed "s/__OSC_PORT__/$PORT/" "$HERE/$2" > "$WORK/$2"
  oscdump -L "$PORT" > "$WORK/osc.txt" 2>&1 &
  export XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache" HOME="$WORK/home"
  mkdir -p "$HOME"
  export ORBELUNE_DESKTOP_TEST_SCRIPT="$WORK/$2"
}
