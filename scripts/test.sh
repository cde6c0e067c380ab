#!/usr/bin/env bash
# Installs what is needed, builds and runs every test.
#   scripts/test.sh              plain build
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build; any finding fails
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$@"

dir="$root/build"
if [ "${1:-}" = "--sanitize" ]; then
  dir="$root/build-asan"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi

ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
