#!/usr/bin/env bash
# Runs a command inside a private desktop session: its own XDG folders, a
# private D-Bus session bus (Evolution Data Server and the keyring start on
# demand there), an unlocked test keyring and an Xvfb display whose work area
# leaves a 100 px bottom strip standing in for the panel, and three more such
# displays for the tests that move the pointer (PELLMOOR_POINTER_DISPLAY_0 to _2).
set -euo pipefail

root=$(mktemp -d -t pellmoor-session.XXXXXX)
mkdir -p "$root"/{config,data,cache,runtime}
chmod 700 "$root/runtime"
export XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data XDG_CACHE_HOME=$root/cache
export XDG_RUNTIME_DIR=$root/runtime HOME=$root GSETTINGS_BACKEND=memory
unset DBUS_SESSION_BUS_ADDRESS

xvfb_pids=()
cleanup() {
  for pid in "${xvfb_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT

# Starts an Xvfb display and sets `display` to its name. The server picks a
# free number itself and writes it once it accepts clients (-displayfd): a
# number chosen here and then started could be another session's server,
# which answers until that session ends and takes the display with it.
start_display() {
  local announced=$root/display.${#xvfb_pids[@]} pid n=""
  Xvfb -displayfd 3 -screen 0 1280x800x24 -noreset -nolisten tcp 3>"$announced" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 300); do
    n=$(tr -dc 0-9 <"$announced")
    [ -n "$n" ] && [ "$(tail -c 1 "$announced" | od -An -c | tr -d ' ')" = '\n' ] && break
    n=""
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$n" ]; then
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  xvfb_pids+=("$pid")
  DISPLAY=":$n" xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1280, 700" 2>/dev/null || true
  display=":$n"
}

if [ -n "${PELLMOOR_SESSION_DISPLAY:-}" ]; then
  # A session of its own on a display another session made (a pointer test
  # on its display): nothing to start.
  export DISPLAY=$PELLMOOR_SESSION_DISPLAY
  unset PELLMOOR_SESSION_DISPLAY
elif command -v Xvfb >/dev/null; then
  display=""
  start_display && export DISPLAY=$display
  # The tests that move the pointer get displays of their own, one test on
  # each at a time (cmake/pointer-displays.json), so that they can run beside
  # the others: no other test's window opens under their pointer.
  for lane in 0 1 2; do
    start_display && export "PELLMOOR_POINTER_DISPLAY_$lane=$display"
  done
fi

export PELLMOOR_SESSION_INNER=1
# Not exec'd: the exit trap must still run to end the display server and
# remove the session's folders.
status=0
dbus-run-session -- bash -c '
  if command -v gnome-keyring-daemon >/dev/null; then
    printf %s "test-pass" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  fi
  exec "$@"' bash "$@" || status=$?
exit "$status"
