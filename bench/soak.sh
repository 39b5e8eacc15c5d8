#!/usr/bin/env bash
# The soak: a show played in browser mode for MINUTES (default 60) with real
# parts (a private PulseAudio null sink, a pseudo-terminal DMX interface, an
# OSC receiver, Chromium), printing its health every few minutes and at the
# end; exits 1 when a target is missed. bench/soak.mjs says what it plays and
# measures. Runs shorter than 10 minutes use the targets of the CI check.
#
#   bench/soak.sh [MINUTES]
#
# ORB_BINARY    the executable (default build/orbelune-design)
# ORB_CHROMIUM  the browser (default /usr/bin/chromium)
# ORB_SOAK_HEAP_SNAPSHOTS  a folder: a snapshot of the page's heap is written there at each report
# ORB_SOAK_MEMORY_DUMPS    a file: Chrome's memory dump of every process is taken at each report, kept there, and its changes printed
set -euo pipefail
cd "$(dirname "$0")/.."
MINUTES="${1:-60}"

PULSE_DIR="$(mktemp -d /tmp/orb-soak-pulse.XXXXXX)"
cleanup() {
  scripts/test-pulse.sh stop "$PULSE_DIR" || true
  rm -rf "$PULSE_DIR"
}
trap cleanup EXIT
export "$(scripts/test-pulse.sh start "$PULSE_DIR")"
node bench/soak.mjs "$MINUTES"
