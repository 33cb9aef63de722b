#!/usr/bin/env bash
# Starts tarn under Xvfb against the demo FTP site and saves screenshots.
# Usage: bash scripts/screenshot.sh [out.png]        one picture, the list in
#                                                    Details (default: tarn.png)
#        bash scripts/screenshot.sh --styles [PREFIX]
#                                                    one picture per list style:
#        PREFIX-large-icons.png, PREFIX-details.png, PREFIX-small-icons.png,
#        PREFIX-list.png (default PREFIX: tarn)
#        bash scripts/screenshot.sh --connect [out.png]
#                                                    tarn started without an
#        address: the Connect dialog over the window (default: tarn-connect.png)
#        bash scripts/screenshot.sh --transfers [out.png]
#                                                    the Transfer Manager with an
#        item in every state, a progress window, Confirm File Replace and the
#        quick viewer (default: tarn-transfers.png)
#        bash scripts/screenshot.sh --options [PREFIX]
#                                                    the Options sheet, one
#        picture per page: PREFIX-general.png ... PREFIX-file-types.png
#        (default PREFIX: tarn-options)
#        bash scripts/screenshot.sh --failures [PREFIX]
#                                                    what a failure shows:
#        PREFIX-refused.png (nothing listens on the port), PREFIX-login.png (a
#        refused log-on and its login prompt), PREFIX-folder.png (a folder the
#        server refuses, opened from the list) (default PREFIX: tarn-failure)
#        bash scripts/screenshot.sh --drag [PREFIX]
#                                                    drag and drop with the
#        desktop: PREFIX-out.png (rows of the list dragged over a folder
#        window), PREFIX-tree.png (local files over a node of the tree: its
#        drop highlight) (default PREFIX: tarn-drag)
#        bash scripts/screenshot.sh --sftp [PREFIX]
#                                                    SFTP against the test sshd
#        (bash tests/support/sshd.sh start): PREFIX-hostkey.png (a host key seen
#        for the first time), PREFIX-password.png (the log-on's password window),
#        PREFIX-browse.png (a folder listed over SFTP and the log)
#        (default PREFIX: tarn-sftp)
#        bash scripts/screenshot.sh --setup [PREFIX]
#                                                    the setup wizard, one
#        picture per page: PREFIX-welcome.png, PREFIX-destination.png,
#        PREFIX-copying.png, PREFIX-finish.png, and the uninstall's
#        PREFIX-uninstall-wait.png (default PREFIX: tarn-setup)
# Needs a built tree (bash scripts/run.sh or the test command builds one).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=main
case "${1:-}" in
  --styles) mode=styles; shift ;;
  --transfers) mode=transfers; shift ;;
  --connect) mode=connect; shift ;;
  --options) mode=options; shift ;;
  --failures) mode=failures; shift ;;
  --drag) mode=drag; shift ;;
  --setup) mode=setup; shift ;;
  --sftp) mode=sftp; shift ;;
esac
build="${TARN_BUILD_DIR:-build}"
[ -x "$build/ui/tarn" ] || { echo "build tarn first: $build/ui/tarn is missing" >&2; exit 1; }

source scripts/demo-env.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-shot-XXXXXX")
xvfb_pid=
tarn_pid=
cleanup() {
  set +e
  if [ -n "$tarn_pid" ]; then kill "$tarn_pid" 2>/dev/null; wait "$tarn_pid" 2>/dev/null; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  demo_stop
  rm -rf "$work"
}
trap cleanup EXIT

# A free display number: the first without a lock file.
display=99
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

# picture STYLE OUT [ADDRESS]: a fresh demo site with the list in STYLE,
# tarn started on ADDRESS (the demo site's when not given; "-" for none),
# one picture.
picture() {
  # A folder of its own each time: a port file left from an earlier run
  # would name a site that has stopped.
  local run
  run=$(mktemp -d "$work/run-$1-XXXXXX")
  DEMO_LIST_STYLE="$1" demo_start "$run"
  local address=${3:-$DEMO_URL}
  [ "$address" = "-" ] && address=
  address=${address//%PORT%/$DEMO_PORT}
  "$build/ui/tarn" $address >"$run/tarn.log" 2>&1 &
  tarn_pid=$!
  # Give the window time to appear and the log to fill.
  sleep "${TARN_SHOT_DELAY:-3}"
  if [ -n "${TARN_SHOT_KEYS:-}" ]; then
    keys $TARN_SHOT_KEYS
    sleep 2
  fi
  kill -0 "$tarn_pid" || { echo "tarn ended early:" >&2; cat "$run/tarn.log" >&2; exit 1; }
  if [ -n "${TARN_SHOT_DRAG:-}" ]; then
    /usr/bin/python3 scripts/drag-pictures.py "$TARN_SHOT_DRAG" "$2"
  else
    import -window root "$2"
  fi
  kill "$tarn_pid"
  wait "$tarn_pid" 2>/dev/null || true
  tarn_pid=
  demo_stop
  echo "saved $2"
}

# keys KEY...: typed into the main window through the X server (XTEST).
keys() {
  /usr/bin/python3 - "$@" <<'PY'
import sys, time
from Xlib import X, XK, display
from Xlib.ext import xtest
d = display.Display()
for w in d.screen().root.query_tree().children:
    name = w.get_wm_name() or ""
    if name.endswith("Tarnwick") and w.get_attributes().map_state == X.IsViewable:
        w.set_input_focus(X.RevertToParent, X.CurrentTime)
        break
d.sync()
time.sleep(0.3)
for key in sys.argv[1:]:
    code = d.keysym_to_keycode(XK.string_to_keysym(key))
    xtest.fake_input(d, X.KeyPress, code)
    xtest.fake_input(d, X.KeyRelease, code)
    d.sync()
    time.sleep(0.2)
PY
}

# failures PREFIX: the refused port, the refused log-on, the refused folder.
failures() {
  local closed
  closed=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  picture 1 "$1-refused.png" "ftp://127.0.0.1:$closed/"
  # Not the saved demo profile's host: the address's own login is used.
  # The demo site answers a refused log-on after a pause of three seconds.
  TARN_SHOT_DELAY=7 picture 1 "$1-login.png" "ftp://someone:wrong@localhost:%PORT%/pub/"
  TARN_SHOT_KEYS="Tab p Return" picture 1 "$1-folder.png"
}

# sftp_picture OUT WHAT: tarn on an sftp:// address of the test sshd, with a
# home of its own whose ~/.ssh holds WHAT: "nothing", "known" (the server's
# keys) or "key" (the keys and the user's key file).
sftp_picture() {
  local run home user=$TARN_SSHD_USER
  run=$(mktemp -d "$work/sftp-XXXXXX")
  home="$run/home"
  mkdir -p "$home/.ssh" "$run/config/tarnwick"
  chmod 700 "$home/.ssh"
  [ "$2" != nothing ] && cp "$TARN_SSHD_KNOWN_HOSTS" "$home/.ssh/known_hosts"
  if [ "$2" = key ]; then
    cp "$TARN_SSHD_KEY" "$home/.ssh/id_ed25519"
    chmod 600 "$home/.ssh/id_ed25519"
    user=$TARN_SSHD_KEYUSER
  fi
  cat >"$run/config/tarnwick/HKEY_CURRENT_USER.reg" <<REG
tarnwick-registry 1
key "Software"
key "Software" "Tarnwick"
key "Software" "Tarnwick" "Tarnwick"
key "Software" "Tarnwick" "Tarnwick" "Settings"
  dword "ListStyle" 1
end
REG
  HOME="$home" XDG_CONFIG_HOME="$run/config" SSH_AUTH_SOCK= \
    "$build/ui/tarn" "sftp://$user@127.0.0.1:$TARN_SSHD_PORT/~/pub/" >"$run/tarn.log" 2>&1 &
  tarn_pid=$!
  sleep "${TARN_SHOT_DELAY:-3}"
  kill -0 "$tarn_pid" || { echo "tarn ended early:" >&2; cat "$run/tarn.log" >&2; exit 1; }
  import -window root "$1"
  kill "$tarn_pid"
  wait "$tarn_pid" 2>/dev/null || true
  tarn_pid=
  echo "saved $1"
}

# transfers OUT: the transfer windows with sample items.
transfers() {
  "$build/tests/ui/transfer_windows_picture" >"$work/picture.log" 2>&1 &
  tarn_pid=$!
  sleep "${TARN_SHOT_DELAY:-3}"
  kill -0 "$tarn_pid" || { echo "the picture program ended early:" >&2; cat "$work/picture.log" >&2; exit 1; }
  import -window root "$1"
  echo "saved $1"
}

# window_pictures PROGRAM PREFIX: a picture program of the build saves its
# windows as PREFIX-<name>.png.
window_pictures() {
  [ -x "$build/$1" ] || { echo "build the tests first: $build/$1 is missing" >&2; exit 1; }
  local prefix
  prefix=$(realpath -m "$2")
  mkdir -p "$(dirname "$prefix")"
  "$build/$1" "$prefix"
  echo "saved $prefix-*.png"
}

if [ "$mode" = connect ]; then
  picture 1 "$(realpath -m "${1:-tarn-connect.png}")" -
elif [ "$mode" = transfers ]; then
  [ -x "$build/tests/ui/transfer_windows_picture" ] || { echo "build the tests first" >&2; exit 1; }
  transfers "$(realpath -m "${1:-tarn-transfers.png}")"
elif [ "$mode" = options ]; then
  window_pictures tests/ui/options_sheet_picture "${1:-tarn-options}"
elif [ "$mode" = setup ]; then
  window_pictures tests/setup/setup_wizard_picture "${1:-tarn-setup}"
elif [ "$mode" = drag ]; then
  prefix=$(realpath -m "${1:-tarn-drag}")
  TARN_SHOT_DRAG=out picture 1 "$prefix-out.png"
  TARN_SHOT_DRAG=tree picture 1 "$prefix-tree.png"
elif [ "$mode" = failures ]; then
  failures "$(realpath -m "${1:-tarn-failure}")"
elif [ "$mode" = sftp ]; then
  eval "$(bash tests/support/sshd.sh env)"
  [ -n "${TARN_SSHD_PORT:-}" ] || { echo "start the test sshd first: bash tests/support/sshd.sh start" >&2; exit 1; }
  prefix=$(realpath -m "${1:-tarn-sftp}")
  sftp_picture "$prefix-hostkey.png" nothing
  sftp_picture "$prefix-password.png" known
  sftp_picture "$prefix-browse.png" key
elif [ "$mode" = styles ]; then
  prefix=$(realpath -m "${1:-tarn}")
  picture 0 "$prefix-large-icons.png"
  picture 1 "$prefix-details.png"
  picture 2 "$prefix-small-icons.png"
  picture 3 "$prefix-list.png"
else
  picture 1 "$(realpath -m "${1:-tarn.png}")"
fi
