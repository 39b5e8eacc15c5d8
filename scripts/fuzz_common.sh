# Sourced by the scripts/fuzz_*.sh scripts; run from the repository's top.

# fuzz_build BIN "DIRS" SOURCES-AND-FLAGS...
# Builds BIN with clang (libFuzzer + ASan + UBSan, every UB report fatal) when
# it is missing or a .cpp or .h under DIRS is newer. CXX_FUZZ names another clang.
fuzz_build() {
  local bin="$1" watched="$2"; shift 2
  # shellcheck disable=SC2086
  if [ ! -x "$bin" ] || [ -n "$(find $watched -newer "$bin" \( -name '*.cpp' -o -name '*.h' \) -print -quit)" ]; then
    echo "building $bin"
    "${CXX_FUZZ:-clang++}" -std=c++20 -g -O1 -fno-omit-frame-pointer -I src \
      -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined "$@" -o "$bin"
  fi
}

# fuzz_run BIN SECONDS OUT LIBFUZZER-ARGS-AND-CORPUS-FOLDERS...
# Runs BIN for SECONDS; crash inputs land in OUT/, the final statistics are printed.
fuzz_run() {
  local bin="$1" seconds="$2" out="$3"; shift 3
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS="suppressions=$PWD/scripts/sanitize/lsan.supp" \
  "$bin" -max_total_time="$seconds" -artifact_prefix="$out/" -print_final_stats=1 "$@"
}
