#!/usr/bin/env bash
# Installs what is missing, builds the program optimised and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/pellmoor-ccache}
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
exec build/release/bin/pellmoor-calendar "$@"
