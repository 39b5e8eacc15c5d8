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

# run_until_reported BIN: runs the app under Xvfb until the page reports /done
# or /failed (90 s at most), lists the screen's windows in "$WORK/windows.txt",
# and stops the app. Its output goes to "$WORK/app.log".
run_until_reported() {
  xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    "$0" > "$1/app.log" 2>&1 &
    app=$!
    for i in $(seq 1 900); do grep -q "^/done\|/failed" <(cut -d" " -f2- "$1/osc.txt") && break; sleep 0.1; done
    xwininfo -root -tree > "$1/windows.txt"
    kill $app; wait $app 2>/dev/null
  ' "$1" "$WORK"
}
