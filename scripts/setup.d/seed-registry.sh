#!/usr/bin/env bash
# Seeds the product key HKEY_CURRENT_USER\Software\Quenlor\Pictavel in the
# registry store of the user who runs setup. The engine only opens this key
# (it keeps its last error there) and never creates it; on this platform the
# setup script is the installer. Idempotent: an existing key is left alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${PVL_BUILD_DIR:-build}
case $build in /*) ;; *) build="$root/$build" ;; esac
pvlreg="$build/bin/pvlreg"
key='HKCU\Software\Quenlor\Pictavel'

if [ ! -x "$pvlreg" ]; then
  # First setup of this checkout: build the tool alone (the packages it needs
  # are installed by now).
  if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${PVL_BUILD_TYPE:-RelWithDebInfo}" >/dev/null &&
         cmake --build "$build" -j "${PVL_JOBS:-$(nproc)}" --target pvlreg >/dev/null; }; then
    echo "setup: pvlreg could not be built; the product key is not seeded" >&2
    exit 0
  fi
fi

if ! "$pvlreg" query "$key" >/dev/null 2>&1; then
  if "$pvlreg" add "$key"; then
    echo "setup: created the registry key $key"
  else
    echo "setup: could not create the registry key $key" >&2
  fi
fi
