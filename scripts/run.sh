#!/usr/bin/env bash
# Installs what is missing, builds the program optimised and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh release
exec build/release/bin/pellmoor-calendar "$@"
