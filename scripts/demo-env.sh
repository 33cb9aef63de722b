# Sourced by run.sh and screenshot.sh: starts the demo FTP site on loopback
# with settings of its own, so the user's settings are never touched.
#   demo_start DIR   starts the site, sets DEMO_PORT, DEMO_URL and
#                    XDG_CONFIG_HOME (a fresh folder under DIR)
#   demo_stop        stops the site
demo_start() {
  local dir="$1"
  mkdir -p "$dir/site" "$dir/config/tarnwick"
  /usr/bin/python3 scripts/demo_ftp_server.py --root "$dir/site" --port-file "$dir/port" \
    2>"$dir/server.log" &
  DEMO_PID=$!
  local waited=0
  while [ ! -s "$dir/port" ]; do
    if ! kill -0 "$DEMO_PID" 2>/dev/null || [ "$waited" -ge 100 ]; then
      echo "the demo FTP site did not start:" >&2
      cat "$dir/server.log" >&2
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  DEMO_PORT=$(cat "$dir/port")
  # A saved profile for the site (127.0.0.1 on its port) gives the window its
  # name; the address names the same host and port, so it uses that profile
  # with its own path. The contents list
  # starts in DEMO_LIST_STYLE (0 Large Icons, 1 Details, 2 Small Icons, 3 List).
  export XDG_CONFIG_HOME="$dir/config"
  cat >"$dir/config/tarnwick/HKEY_CURRENT_USER.reg" <<REG
tarnwick-registry 1
key "Software"
key "Software" "Tarnwick"
key "Software" "Tarnwick" "Profiles"
key "Software" "Tarnwick" "Profiles" "Tarnwick demo"
  sz "Host" "127.0.0.1"
  sz "Login" "anonymous"
  dword "AnonLogin" 1
  dword "Port" $DEMO_PORT
  sz "InitialPath" "/pub"
  sz "Description" "The local demo site"
key "Software" "Tarnwick" "Tarnwick"
key "Software" "Tarnwick" "Tarnwick" "Settings"
  dword "ListStyle" ${DEMO_LIST_STYLE:-1}
  sz "Email" "demo@example.org"
end
REG
  chmod 600 "$dir/config/tarnwick/HKEY_CURRENT_USER.reg"
  DEMO_URL="ftp://127.0.0.1:$DEMO_PORT/pub/"
}

demo_stop() {
  if [ -n "${DEMO_PID:-}" ]; then
    kill "$DEMO_PID" 2>/dev/null || true
    wait "$DEMO_PID" 2>/dev/null || true
    DEMO_PID=
  fi
}
