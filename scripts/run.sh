#!/usr/bin/env bash
# Sets up the machine, builds, and starts the program (desktop window when a
# display is available, browser mode otherwise). Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
exec ./build/orbelune-design "$@"
