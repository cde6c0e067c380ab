#!/usr/bin/env bash
# Installs what is needed, builds everything and runs what exists of the main
# job on the embedded sample database (a demo store under ./demo-data).
# --no-build skips the install and build steps (for the test of this script).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ "${1:-}" != "--no-build" ]; then
  "$root/scripts/install-deps.sh"
  "$root/scripts/build.sh"
fi

bin="${PELMORA_BIN:-$root/build/bin}"
export RADIZURO_DATA="${RADIZURO_DATA:-$root/demo-data}"

if [ ! -x "$bin/radizuro-admin" ]; then
  echo "The client library's admin tool is not built yet: nothing to run."
  exit 0
fi

echo "== Creating the demo store in $RADIZURO_DATA"
"$bin/radizuro-admin" demo --force
# The demo alias's settings; every program below reads this registry file.
cp "$root/scripts/demo-registry.reg" "$RADIZURO_DATA/registry.reg"
export KOR_REGISTRY="$RADIZURO_DATA/registry.reg"
echo "== Registry file $KOR_REGISTRY"
echo "== What the store holds"
"$bin/radizuro-admin" list
echo "== APPRIGHT.APPLICATION"
"$bin/radizuro-admin" dump APPRIGHT APPLICATION

if [ -x "$bin/pelmora" ]; then
  echo "== Importing the sample menu file"
  set +e
  "$bin/pelmora" "DEMO/DEMO@demo" "@$root/Installer/SRCsUtil/Pelmora/sample/menu.xml"
  rc=$?
  set -e
  echo  # the tool's last message may end without a line end
  echo "== pelmora exited with status $rc"
  for table in COMMANDS PARAMETERS MODULENAMES; do
    echo "== APPRIGHT.$table"
    "$bin/radizuro-admin" dump APPRIGHT "$table"
  done
  exit $rc
else
  echo "The import tool itself is not built yet; the demo store above is what runs today."
fi
