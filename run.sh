#!/usr/bin/env bash
# Sets up, builds, lays out build/game/ and starts the game there.
# Arguments are handed to the game as its command line.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$top/scripts/setup.sh"
cd "${VOSTRAK_BUILD_DIR:-$top/build}/game"
exec ./vostrak "$@"
