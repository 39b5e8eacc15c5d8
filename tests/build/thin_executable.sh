#!/usr/bin/env bash
# The thin executable links nothing beyond the C and C++ runtimes, so that
# --help, --version and call mode's light commands start at once; every other
# library belongs to the engine beside it.
#   tests/build/thin_executable.sh EXE
set -euo pipefail
exe=$1
allowed='^(libc|libm|libstdc\+\+|libgcc_s|ld-linux-x86-64|ld-linux-aarch64)\.so'
needed=$(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
extra=$(printf '%s\n' "$needed" | grep -Ev "$allowed" || true)
if [ -n "$extra" ]; then
  echo "the thin executable links more than the C and C++ runtimes:" >&2
  printf '  %s\n' $extra >&2
  exit 1
fi
[ -x "$(dirname "$exe")/orbelune-design-engine" ] || { echo "no engine beside $exe" >&2; exit 1; }
echo "needed: $(echo $needed)"
