#!/usr/bin/env bash
# The code was written where long is 32 bits: outside the runtime shims the C++
# type long must not appear (int32_t / uint32_t / int64_t instead).
set -euo pipefail
cd "$(dirname "$0")/.."

files=$(git ls-files -- '*.h' '*.hpp' '*.cpp' '*.c' \
        | grep -v '^Platform/WinApi/src/crt' | grep -v '^Platform/WinApi/include/winapi/crt.h')
if [ -z "$files" ]; then
  echo "check-long: no source files found" >&2
  exit 1
fi
hits=$(echo "$files" | xargs grep -nE '^[^/"]*\b(unsigned +|signed +)?long\b' \
        | grep -vE '//.*\blong\b' || true)
if [ -n "$hits" ]; then
  echo "The type long is used outside the runtime shims:"
  echo "$hits"
  exit 1
fi
echo "check-long: $(echo "$files" | wc -l) source files, no use of long outside the runtime shims"
