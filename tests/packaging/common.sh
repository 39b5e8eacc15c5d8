# Shared by the packaging tests: the desktop tests' private folders and OSC
# receiver (tests/desktop/common.sh), and `expect NAME CONDITION`.
#   packaging_test_setup NAME SCRIPT.js   (sets WORK, PORT and fail=0)
packaging_test_setup() {
  . "$SRC/tests/desktop/common.sh"
  desktop_test_setup "$1" "$2"
  export WORK
  fail=0
}
expect() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }
