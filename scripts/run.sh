#!/usr/bin/env bash
# Installs what is missing, builds the program optimised (not the benchmarks),
# installs its desktop entry and icons for the user as a package installs
# them, and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh release all pellmoor-program
program=$PWD/build/release/bin/pellmoor-calendar

# The entry's file name is the windows' class and the desktop file they
# name, so the desktop shows the program's name and icon for its windows;
# it starts this build.
data=${XDG_DATA_HOME:-$HOME/.local/share}
mkdir -p "$data/applications"
sed "s|^Exec=pellmoor-calendar |Exec=$program |" packaging/pellmoor-calendar.desktop \
  >"$data/applications/pellmoor-calendar.desktop"
icons=$(mktemp -d)
trap 'rm -rf "$icons"' EXIT
"$program" --export-icons "$icons" >/dev/null
for size in 16 32 64 128 256 512; do
  install -D -m 644 "$icons/ruler-$size.png" "$data/icons/hicolor/${size}x${size}/apps/pellmoor-calendar.png"
done
install -D -m 644 packaging/icons/pellmoor-calendar-symbolic.svg "$data/icons/hicolor/symbolic/apps/pellmoor-calendar-symbolic.svg"
command -v update-desktop-database >/dev/null && update-desktop-database -q "$data/applications" || true

exec "$program" "$@"
