#!/usr/bin/env bash
# Installs what is missing, then configures and builds one preset: dev, ci,
# release or fuzz. A second argument runs one step alone: configure or compile
# (or "all" for both); any further ones name the targets to build.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:?usage: scripts/build.sh dev|ci|release|fuzz [configure|compile|all] [target...]}
step=${2:-all}
targets=("${@:3}")
[ "${PELLMOOR_DEPS_READY:-}" = 1 ] || bash scripts/install-deps.sh
# One cache for every clone and worktree of the user; CMake's compiler
# launcher hashes paths relative to the checkout (see CMakeLists.txt).
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/pellmoor-ccache}
if command -v ccache >/dev/null && [ ! -e "$CCACHE_DIR/ccache.conf" ]; then
  mkdir -p "$CCACHE_DIR"
  # A sanitizer build of everything fills about 4 GB.
  ccache --max-size=20G >/dev/null
fi
if [ "$step" != compile ]; then
  cmake --preset "$preset" >/dev/null
fi
if [ "$step" != configure ]; then
  # The job pools of CMakeLists.txt keep what runs at once within the memory;
  # PELLMOOR_BUILD_JOBS lowers it further when several builds share a machine.
  cmake --build --preset "$preset" -j "${PELLMOOR_BUILD_JOBS:-$(nproc)}" ${targets[@]:+--target "${targets[@]}"}
fi
