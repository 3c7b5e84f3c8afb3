# Shared by the end-to-end scripts (sourced, not run): a scratch folder, a
# private Xvfb display, clean-up of everything started, and small helpers.
# Before sourcing, a script sets `e2e_name`; after it, it calls
# `e2e_need TOOL...` and `e2e_start_display`.

work="$(mktemp -d "${TMPDIR:-/tmp}/pelnora-e2e-${e2e_name:-run}.XXXXXX")"
pids=()      # further processes to stop at the end
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && sleep 0.2 && kill -9 "$app_pid" 2>/dev/null || true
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

# Origin "X Y" of window $1 on the screen.
window_origin() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}'
}
# Waits for the window of the app just started, sets `wid` and the
# window's origin `wx` `wy`, and gives it the focus.
e2e_take_window() {
  wait_for 30 have_window || fail "no Pelnora window appeared"
  wid="$(window_id)"
  read -r wx wy < <(window_origin "$wid")
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
}
shot() { import -window root "$work/$1.png"; }
# Waits up to 15 s for the app to exit, and wants exit status 0.
wait_exit() {
  local end=$((SECONDS + 15))
  while kill -0 "$app_pid" 2>/dev/null; do
    [ $SECONDS -ge $end ] && fail "pelnora did not exit"
    sleep 0.1
  done
  local rc=0
  wait "$app_pid" || rc=$?
  app_pid=""
  [ "$rc" -eq 0 ] || fail "pelnora exited with status $rc"
}
app_log() { cat "$XDG_DATA_HOME"/pelnora/logs/pelnora_*.log 2>/dev/null || true; }
logged() { app_log | grep -qF -- "$1"; }
# Pixels that differ between shots $1 and $2 inside the window box X Y W H.
changed() {
  convert "$work/$1.png" "$work/$2.png" -compose difference -composite \
    -crop "${5}x${6}+$((wx + $3))+$((wy + $4))" +repage -colorspace gray -threshold 5% \
    -format '%[fx:mean*w*h]' info: | awk '{printf "%d\n", $1}'  # plain digits, also above 1e6
}
# "r,g,b" of shot $1 at window coordinates $2 $3.
pixel() {
  convert "$work/$1.png" -format "%[fx:int(255*p{$((wx + $2)),$((wy + $3))}.r)],%[fx:int(255*p{$((wx + $2)),$((wy + $3))}.g)],%[fx:int(255*p{$((wx + $2)),$((wy + $3))}.b)]" info:
}

# Window x of the centre of each run of ink in the strip X Y W H (window
# coordinates, $wx $wy the window's origin) of screenshot $1, left to right:
# the controls of a toolbar row, whatever their size and spacing. Dark and
# coloured pixels are ink, and so is the white glyph of a toggled control,
# whose selection-blue fill is not (two toggled neighbours touch); gaps of
# $6 pixels (default 6) or more part two runs.
ink_runs() {
  convert "$work/$1.png" -crop "${4}x${5}+$((wx + $2))+$((wy + $3))" +repage \
    -fuzz 12% -fill 'rgb(240,240,240)' -opaque 'rgb(0,71,128)' -fuzz 2% -fill black -opaque white \
    -colorspace gray -negate \
    -threshold 30% -scale "${4}x1!" -threshold 0 txt:- |
    awk -F'[,:]' -v x0="$2" -v gap="${6:-6}" '
      /^[0-9]/ { ink = index($0, "#FFFFFF") > 0
        if (ink) { if (n && $1 - last < gap) { last = $1 } else { if (n) printf "%d ", x0 + (first + last) / 2; first = last = $1; n = 1 } } }
      END { if (n) printf "%d", x0 + (first + last) / 2; print "" }'
}

# Window y of the centre of each run of ink in the box X Y W H of screenshot
# $1, top to bottom: the text rows of a list or table. Gaps of $6 pixels
# (default 4) or more part two runs.
ink_rows() {
  convert "$work/$1.png" -crop "${4}x${5}+$((wx + $2))+$((wy + $3))" +repage -colorspace gray -negate \
    -threshold 30% -scale "1x${5}!" -threshold 0 txt:- |
    awk -F'[,:]' -v y0="$3" -v gap="${6:-4}" '
      /^[0-9]/ { y = $2 + 0; ink = index($0, "#FFFFFF") > 0
        if (ink) { if (n && y - last < gap) { last = y } else { if (n) printf "%d ", y0 + (first + last) / 2; first = last = y; n = 1 } } }
      END { if (n) printf "%d", y0 + (first + last) / 2; print "" }'
}
