# Shared by the end-to-end scripts (sourced, not run): a scratch folder, a
# private Xvfb display, clean-up of everything started, and small helpers.
# Before sourcing, a script sets `e2e_name`; after it, it calls
# `e2e_need TOOL...` and `e2e_start_display`.

work="$(mktemp -d "${TMPDIR:-/tmp}/pelnora-e2e-${e2e_name:-run}.XXXXXX")"
pids=()      # further processes to stop at the end
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && sleep 0.2 && kill -9 "$app_pid" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null || true
  [ -n "${PELNORA_E2E_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/stdout" ] && tail -20 "$work/stdout" >&2
  exit 1
}
step() { echo "--- $*"; }

# Exits with 77 (skipped) when a tool is missing.
e2e_need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
  done
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local secs="$1"; shift
  local end=$((SECONDS + secs))
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.1
  done
}

# Starts Xvfb on a free display and exports what a headless run needs.
e2e_start_display() {
  local display="" n
  for n in $(seq 90 230); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || fail "no free display number"
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_for 10 test -e "/tmp/.X11-unix/X${display#:}" || fail "Xvfb did not start on $display"
  export DISPLAY="$display" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 LIBGL_ALWAYS_SOFTWARE=1
  export HOME="$work/home" XDG_DATA_HOME="$work/data" PELNORA_LOG=debug
  unset WAYLAND_DISPLAY SDL_VIDEODRIVER
  mkdir -p "$HOME"
}

window_id() { xwininfo -root -children 2>/dev/null | awk '/"Pelnora": \(/ {print $1; exit}'; }
have_window() { [ -n "$(window_id)" ]; }
