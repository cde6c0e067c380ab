#!/usr/bin/env bash
# The code was written where long is 32 bits: outside the runtime shims the C++
# type long must not appear (int32_t / uint32_t / int64_t instead).
set -euo pipefail
cd "$(dirname "$0")/.."
hits=$(git ls-files -- '*.h' '*.hpp' '*.cpp' '*.c' \
        | grep -v '^Platform/WinApi/src/crt' | grep -v '^Platform/WinApi/include/winapi/crt.h' \
        | xargs -r grep -nE '^[^/"]*\b(unsigned +|signed +)?long\b' 2>/dev/null \
        | grep -vE '//.*\blong\b' || true)
if [ -n "$hits" ]; then
  echo "The type long is used outside the runtime shims:"
  echo "$hits"
  exit 1
fi
echo "check-long: no use of long outside the runtime shims"
