#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the normal build, the
# address/undefined sanitizer build, and the threaded tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh --test
export QT_QPA_PLATFORM=offscreen
for preset in default asan tsan; do
  echo "=== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "=== test: $preset"
  ctest --preset "$preset"
done
