#!/usr/bin/env bash
# End to end under Xvfb, as a user: a fresh data directory, the real binary,
# Ctrl+1 hides and shows the side panel, Help > About opens its window,
# File > Exit closes the program and
# saves the settings; the log file and the stored "config" value are checked,
# a start with theme:Dark stored draws the dark panel background, the pod
# list's checkbox and filter box are outlined in both themes, and a start
# without any display exits cleanly.
# Usage: foundation.sh PATH_TO_PELNORA
set -euo pipefail

bin="${1:?usage: $0 PATH_TO_PELNORA}"
e2e_name=foundation
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_need Xvfb xdotool xwininfo import convert python3 timeout
e2e_start_display
export KUBECONFIG="$work/kubeconfig"
data="$XDG_DATA_HOME/pelnora"
store="$data/app_state.json"

# A readable kubeconfig, so the side panel exists; nothing listens there.
cat >"$KUBECONFIG" <<'EOF'
apiVersion: v1
kind: Config
clusters:
- name: e2e
  cluster:
    server: https://127.0.0.1:9
contexts:
- name: e2e
  context:
    cluster: e2e
    user: e2e
current-context: e2e
users:
- name: e2e
  user:
    token: not-a-secret
EOF

start_app() {
  "$bin" >"$work/stdout.$1" 2>"$work/stderr.$1" &
  app_pid=$!
  e2e_take_window
  sleep 1.5  # first frames under software GL
}
key() {  # a press ImGui and SDL both see
  xdotool keydown "$1"; sleep 0.05; xdotool keyup "$1"; sleep 0.5
}
# The left edge of the "No logs loaded" heading, found as the dark pixels in
# a band across the middle of the window, right of the widest side panel.
heading_x() {
  convert "$work/$1.png" -crop "980x40+$((wx + 620))+$((wy + 390))" +repage -colorspace gray -threshold 50% -negate \
    -trim -format '%X\n' info: | tr -d '+'
}

# --- first start --------------------------------------------------------------
step "first start"
start_app 1
geometry="$(xwininfo -id "$wid" | awk '/Width:/ {w=$NF} /Height:/ {h=$NF} END {print w "x" h}')"
[ "$geometry" = "1600x800" ] || fail "window is $geometry, not 1600x800"

step "Ctrl+1 hides and shows the side panel"
shot open
key ctrl+1
sleep 0.5
shot closed
key ctrl+1
sleep 0.5
shot reopened
x_open="$(heading_x open)"; x_closed="$(heading_x closed)"; x_reopened="$(heading_x reopened)"
echo "heading at x=$x_open (panel open), $x_closed (closed), $x_reopened (open again)"
[ $((x_open - x_closed)) -gt 150 ] || fail "the side panel did not close (heading $x_open -> $x_closed)"
[ "$x_open" = "$x_reopened" ] || fail "the side panel did not come back as it was"

# Opens the menu whose title sits at window x $2 and sets mx my mw mh to the
# box that changed in the top-left corner (the title and its popup; a window
# elsewhere may change too as it loses focus); the screenshot before is $1.
open_menu() {
  shot "$1"
  xdotool mousemove $((wx + $2)) $((wy + 9)) click 1
  sleep 0.8
  shot "$1_open"
  read -r mx my mw mh < <(convert "$work/$1.png" "$work/$1_open.png" -compose difference -composite \
    -crop "400x200+$wx+$wy" +repage -threshold 1% -trim -format '%X %Y %w %h\n' info: | tr -d '+')
  [ "${mh:-0}" -gt 30 ] || fail "the $1 menu did not open"
}
click_at() { xdotool mousemove $((wx + $1)) $((wy + $2)); sleep 0.3; xdotool click 1; }
# Pixels of shot $1 in colour $2 (within 3%) in the band of the pod list's
# select-all checkbox and filter box: their outlines, in the theme's text
# colour (the box has no label, the filter's hint is weaker).
outline_pixels() {
  convert "$work/$1.png" -crop "395x34+$wx+$((wy + 298))" +repage -fuzz 3% -fill black +opaque "$2" \
    -fill white -opaque "$2" -colorspace gray -format '%[fx:int(mean*w*h)]' info:
}
[ "$(outline_pixels open 'rgb(41,41,41)')" -gt 300 ] || fail "the select-all box and the pod filter are not outlined"

step "Help > About opens the About window"
open_menu help 85
click_at $((mx + 20)) $((my + mh - 33))  # two entries, About above Settings
sleep 1
shot about
# The window opens centred: the middle of the screen changed.
changed="$(convert "$work/help.png" "$work/about.png" -compose difference -composite \
  -crop "500x200+$((wx + 550))+$((wy + 300))" +repage -threshold 1% -format '%[fx:int(mean*w*h)]' info:)"
[ "${changed:-0}" -gt 2000 ] || fail "no About window in the middle of the screen ($changed pixels changed)"

step "File > Exit"
open_menu file 15
click_at $((mx + 20)) $((my + mh - 14))  # Exit is the last entry
wait_exit

step "log file"
shopt -s nullglob
logs=("$data"/logs/pelnora_*.log)
[ ${#logs[@]} -eq 1 ] || fail "expected one log file, found ${#logs[@]}"
[[ "$(basename "${logs[0]}")" =~ ^pelnora_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}\.log$ ]] ||
  fail "log file name ${logs[0]}"
line_re='^\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6} [+-][0-9]{2}:[0-9]{2}\] (ERROR|WARN|INFO|DEBUG|TRACE) \[[^]]+\] [^:]+:[0-9]+: '
while IFS= read -r line; do
  [[ "$line" =~ $line_re ]] || fail "log line not in the log format: $line"
done < <(grep '^\[' "${logs[0]}" || true)
# The cluster here is unreachable, so the cluster views may report errors;
# the shell itself must not.
if grep -E '^\[[^]]*\] ERROR \[pelnora(::app|::window_shell)?\] ' "${logs[0]}"; then
  fail "the shell logged errors"
fi

step "stored settings"
[ -f "$store" ] || fail "no storage file"
[ "$(stat -c %a "$store")" = "600" ] || fail "storage file mode is $(stat -c %a "$store")"
python3 - "$store" <<'EOF' || fail "stored config differs"
import json, re, sys
config = json.load(open(sys.argv[1], encoding="utf-8"))["config"]
uuid = re.compile(r'"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"')
nil = '"00000000-0000-0000-0000-000000000000"'
ids = uuid.findall(config)
assert len(set(ids)) == 3, f"expected three distinct v4 ids, got {ids}"
expected = (
    '(version:Some(1),saved_searches:['
    '(id:' + nil + ',name:"Errors",query:".*\\\\s((?i)error|fatal|failed(?-i))\\\\s.*",'
    'color:((233,64,64,255)),icon:\'\u23fa\',default:true),'
    '(id:' + nil + ',name:"Warnings",query:".*\\\\s((?i)warn(?-i))\\\\s.*",'
    'color:((255,136,68,255)),icon:\'\u23fa\',default:false)],'
    'context:None,suppress_version_check:None,theme:Light,custom_column_config:None,'
    'proxy_config:None,device_id:Some(' + nil + '))'
)
got = uuid.sub(nil, config)
if got != expected:
    print("got:     ", got, "\nexpected:", expected, file=sys.stderr)
    sys.exit(1)
EOF
device_id="$(grep -o 'device_id:Some(\\"[0-9a-f-]*' "$store" | grep -o '[0-9a-f-]\{36\}')"

# --- a start with theme:Dark stored --------------------------------------------
step "dark theme start"
python3 - "$store" <<'EOF'
import json, sys
p = sys.argv[1]
d = json.load(open(p, encoding="utf-8"))
d["config"] = d["config"].replace("theme:Light", "theme:Dark")
json.dump(d, open(p, "w", encoding="utf-8"))
EOF
start_app 2
shot dark
bg="$(pixel dark 1200 200)"
[ "$bg" = "22,21,21" ] || fail "dark panel background is $bg, not 22,21,21"
[ "$(outline_pixels dark 'rgb(200,200,200)')" -gt 300 ] || fail "in the dark theme the pod list's controls are not outlined"
step "an idle window sleeps"
# Toasts (the unreachable cluster's error) draw until they expire; after
# that nothing changes and the loop must sleep.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
idle=""
for _ in $(seq 1 12); do
  t0="$(cpu_ticks)"; sleep 2; t1="$(cpu_ticks)"
  if [ $((t1 - t0)) -le 5 ]; then idle=yes; break; fi
done
[ -n "$idle" ] || fail "the idle window keeps drawing ($((t1 - t0)) ticks in 2 s)"
kill -TERM "$app_pid"  # the window manager's close: saves too
wait_exit
grep -q 'theme:Dark' "$store" || fail "the dark theme was not kept"
grep -q "$device_id" "$store" || fail "the device id changed between runs"
logs=("$data"/logs/pelnora_*.log)
[ ${#logs[@]} -ge 1 ] || fail "log file of the first run is gone"

# --- no display ----------------------------------------------------------------
step "no display"
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$bin" >"$work/stdout.nodisplay" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || fail "without a display the exit status is $rc"
grep -q "Failed to run: " "$work/stdout.nodisplay" || fail "no 'Failed to run' record without a display"

echo "PASS"
