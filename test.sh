#!/usr/bin/env bash
# Sets up, builds and runs every test (headless).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$top/scripts/setup.sh" "$@"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
ctest --test-dir "${VOSTRAK_BUILD_DIR:-$top/build}" --output-on-failure -j "$(nproc)" --timeout 600
