#!/usr/bin/env bash
# Installs what is missing, builds the program optimised (not the benchmarks)
# and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh release all pellmoor-program
exec build/release/bin/pellmoor-calendar "$@"
