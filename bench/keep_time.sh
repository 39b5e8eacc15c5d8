#!/usr/bin/env bash
# How a running show keeps time when nobody looks at its page, before and
# after a change, in one run: the UI of BEFORE (a git revision, default
# origin of this branch: main) and of the working tree are each built and
# served by the same core, and each plays the same show (100 OSC cues 40 ms
# apart to oscdump, a DMX sequence to a pseudo-terminal interface) while its
# page is in front, behind another tab, minimized under Xvfb, and while the
# editor scrolls a 2000-cue timeline. Prints OSC cues received, their
# lateness p50/p99/max and the DMX frame interval p50/p99/max per condition.
#
#   bench/keep_time.sh [BEFORE]      (default: main)
#
# The core is build/orbelune-design (ORB_BINARY overrides it). The machine's
# load is printed: figures taken under another load are not comparable.
set -euo pipefail
cd "$(dirname "$0")/.."
BEFORE="${1:-main}"
for tool in oscdump Xvfb python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done
work="$(mktemp -d /tmp/orb-keep-time.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# The earlier UI, built from its own sources next to this tree's packages.
mkdir -p "$work/before"
git archive "$BEFORE" ui | tar -x -C "$work/before"
ln -s "$PWD/ui/node_modules" "$work/before/ui/node_modules"
(cd "$work/before/ui" && npx vite build --logLevel error --outDir "$work/before-dist")
(cd ui && npx vite build --logLevel error --outDir "$work/after-dist")

for label in before after; do
  echo "== $label ($([ $label = before ] && echo "$BEFORE" || echo "working tree")), load: $(uptime | sed 's/.*load average: //')"
  # The table, or what went wrong; a failed run does not keep the other from being measured.
  (cd ui && ORB_UI_DIST="$work/$label-dist" ORB_KEEP_TIME_BENCH=1 ORB_KEEP_TIME_LABEL="$label" \
    npx playwright test e2e/keep-time.spec.ts --reporter=line 2>&1 | grep -v '^\s*$\|keep-time.spec.ts:\|^Running\|passed (' || true)
done
