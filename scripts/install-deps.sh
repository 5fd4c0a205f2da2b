#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: packages already present are skipped without touching apt.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build ccache mold lld pkg-config valgrind
  clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qcoro-qt6-dev
  nlohmann-json3-dev libssl-dev libsqlite3-dev libicu-dev libmd4c-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libecal2.0-dev libical-dev evolution-data-server
  libsecret-1-dev gnome-keyring libsecret-tools
  # A user service manager with the user's bus it starts, and the desktop's settings schemas.
  systemd dbus-user-session util-linux gsettings-desktop-schemas
  dbus dbus-x11 xvfb x11-utils xauth libxcb1-dev libxcb-shape0-dev libxcb-xinput-dev libxcb-xfixes0-dev xcompmgr python3-pyatspi
  # A window manager and compositor for the process tests that need a desktop.
  openbox picom
  # sway, the tiling Wayland desktop, with and without XWayland (xhost lets the
  # tests' user onto its X display), and Qt's Wayland plugin, which must not
  # make the program a Wayland client.
  sway xwayland x11-xserver-utils qt6-wayland
  # KDE Plasma's window manager on Wayland, for the tests of what it hides.
  kwin-wayland
  desktop-file-utils
  poppler-utils dunst
  python3-gi gir1.2-ecal-2.0 gir1.2-edataserver-1.2 gir1.2-ical-3.0 bc xdotool xclip
  fonts-dejavu-core tzdata
  apache2 apache2-utils
  # The CalDAV server the desktop store's server calendars are read from in tests.
  radicale
  # The other WebDAV servers the sync tests run against.
  nginx libnginx-mod-http-dav-ext lighttpd lighttpd-mod-webdav rclone
  # GNOME's file sharing server, which speaks Digest only, and sabre/dav under PHP's own server.
  chezdav php-cli php-sabre-dav php-xml php-sqlite3 php-mbstring
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
