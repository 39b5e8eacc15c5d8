#!/usr/bin/env bash
# Builds the program and its tests; scripts/setup.sh installs the packages first.
#   scripts/build.sh [deps|ui|core|all]        default: all
#     deps   the UI's npm packages (npm ci; skipped while node_modules is newer than the lock file)
#     ui     the UI bundle (ui/dist), which the core compiles into the executable
#     core   the core, its test programs and benchmarks, in build/
# Incremental: after a change to one file only what depends on it is rebuilt.
# ccache is used where the machine has it (a developer's machine; CI builds cold).
set -euo pipefail
cd "$(dirname "$0")/.."

deps() {
  cd ui
  if ! { [ -d node_modules ] && [ node_modules -nt package-lock.json ]; }; then
    npm ci --no-audit --no-fund
  fi
}

ui() {
  cd ui && npm run build
}

core() {
  local options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORB_TEST_HOOKS=ON)
  if command -v ccache >/dev/null; then
    options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  # A version left behind by a release made in this folder that did not finish
  # (scripts/release.sh --build puts its own back) goes back to the project's.
  cmake -S . -B build -G Ninja "${options[@]}" -UORB_VERSION
  cmake --build build
}

case "${1:-all}" in
  deps) (deps) ;;
  ui) (ui) ;;
  core) (core) ;;
  all) (deps) && (ui) && (core) ;;
  *) echo "usage: $0 [deps|ui|core|all]" >&2; exit 2 ;;
esac
