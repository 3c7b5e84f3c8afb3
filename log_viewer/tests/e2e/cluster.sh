#!/usr/bin/env bash
# End to end under Xvfb, as a user of the cluster browser: two fake API
# servers named by a two-file kubeconfig (contexts "fake" then "other"); the
# side panel picks the first context and lists its namespaces, the drop-down
# lists both contexts in file order and switches between them, checking a
# namespace lists its pods, and checking two pods and pressing "Load logs"
# starts both pods' streams in one new tab and clears the pod checks; the tab
# is titled by the pod title rule, and its "Save log to disk" button, through
# the GTK save dialog driven by keys, writes the lines of both pods in
# timestamp order.
# Usage: cluster.sh PATH_TO_PELNORA (fake_kube_server is looked for beside it)
set -euo pipefail

bin="${1:?usage: $0 PATH_TO_PELNORA}"
bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"
fake="$(dirname "$bin")/fake_kube_server"
e2e_name=cluster
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_need Xvfb xdotool xwininfo import convert timeout
[ -x "$fake" ] || { echo "SKIP: $fake is missing"; exit 77; }

# --- two fake clusters -----------------------------------------------------------
web=web-api-5d8f7c9b4-x2kqp
worker=worker-7f6d5-abcde
# Lines of the two pods alternate in time.
printf '%s\n' "2024-01-02T03:04:01.000000000Z web one" "2024-01-02T03:04:03.000000000Z web three" \
  "2024-01-02T03:04:05.000000000Z web five" >"$work/web.log"
printf '%s\n' "2024-01-02T03:04:02.000000000Z worker two" "2024-01-02T03:04:04.000000000Z worker four" \
  "2024-01-02T03:04:06.000000000Z worker six" >"$work/worker.log"

start_fake() {  # name, kubeconfig, args...
  local name="$1" kc="$2"; shift 2
  "$fake" --kubeconfig "$kc" --context "$name" "$@" >"$work/fake.$name" 2>&1 &
  pids+=($!)
  wait_for 10 grep -q '^READY ' "$work/fake.$name" || fail "fake server $name did not start"
}
start_fake fake "$work/kc1" --namespaces default,kube-system \
  --pod "default/$web=app" --pod "default/$worker=app" --pod kube-system/dns-1=dns \
  --log "default/$web/app=$work/web.log" --log "default/$worker/app=$work/worker.log" --keep-open
start_fake other "$work/kc2" --namespaces other-ns

# --- display and program ------------------------------------------------------
e2e_start_display
export KUBECONFIG="$work/kc1:$work/kc2"
unset HTTPS_PROXY https_proxy

# Started in the scratch directory, where the save dialog opens.
(cd "$work" && exec "$bin") >"$work/stdout" 2>"$work/stderr" &
app_pid=$!
e2e_take_window
sleep 1.5

# Window coordinates of the side panel at the default style and size (body
# text 12 points, rows of 20 pixels).
combo=(200 27); entry_fake=(60 50); entry_other=(60 66)
ns_default=(8 102)
load_logs=(57 290)
pod_row1=(8 370); pod_row2=(8 390)
idle=(900 600)  # over the empty central area
# The log tab: its strip row above the title, its active fill; the toolbar's
# row of icons (x, y, width, height of a strip through it).
tab_strip=(398 25); tab_fill='#004780'; toolbar=(404 47 240 18); toolbar_y=55
# Place of "Save log to disk" among the icons of a pod view's toolbar: after
# "Select columns" and "Toggle timeline".
save_icon=2
pod_name=(28 363)  # the text of the first pod row, past its status dot

click_at() { xdotool mousemove $((wx + $1)) $((wy + $2)); sleep 0.2; xdotool click 1; sleep 0.4; }
# Pointer moves over the central area, so the window draws frames while the
# answers of the cluster arrive.
nudge() { xdotool mousemove $((wx + idle[0])) $((wy + idle[1])); sleep 0.15; xdotool mousemove $((wx + idle[0] + 2)) $((wy + idle[1])); sleep 0.15; }
count() { grep -c -F -- "$1" "$work/stdout" || true; }
# Waits (drawing frames) until the program's log holds $2 lines with $1.
wait_log() {
  local end=$((SECONDS + ${3:-20}))
  until [ "$(count "$1")" -ge "$2" ]; do
    [ $SECONDS -ge $end ] && fail "no log line '$1' (x$2)"
    nudge
  done
}
# Pixels that differ between two shots inside a window rectangle (x y w h).
changed() {
  convert "$work/$1.png" "$work/$2.png" -compose difference -composite -crop "$5x$6+$((wx + $3))+$((wy + $4))" +repage \
    -threshold 5% -format '%[fx:int(mean*w*h)]' info:
}

step "the first context is picked and its namespaces load"
wait_log "Loading namespaces in context 'fake'" 1

step "the drop-down lists the contexts in file order"
click_at "${combo[@]}"
nudge
shot combo_open
click_at "${entry_other[@]}"
wait_log "Loading namespaces in context 'other'" 1
click_at "${combo[@]}"
click_at "${entry_fake[@]}"
wait_log "Loading namespaces in context 'fake'" 2
nudge; nudge

step "checking a namespace lists its pods"
click_at "${ns_default[@]}"
wait_log "Loading pods for namespaces 'default' in context 'fake'" 1
nudge; nudge; nudge
shot pods_listed
click_at "${pod_row1[@]}"
click_at "${pod_row2[@]}"
nudge
shot pods_checked
[ "$(changed pods_listed pods_checked 0 360 20 40)" -gt 20 ] || fail "the pod checkboxes did not change"

step "Load logs opens one tab streaming both pods"
click_at "${load_logs[@]}"
wait_log "Starting stream for pod/container: $web/app" 1
wait_log "Starting stream for pod/container: $worker/app" 1
[ "$(count "Starting stream for pod/container:")" -eq 2 ] || fail "expected exactly two streams"
nudge; nudge
shot loaded
# The checks are gone and the central area shows a tab instead of "No logs loaded".
[ "$(changed pods_listed loaded 0 360 20 40)" -lt 20 ] || fail "the pod checks were not cleared"
[ "$(changed pods_checked loaded 420 20 1100 700)" -gt 200 ] || fail "no log tab opened"

step "the tab is titled by the pod title rule"
# web-api-5d8f7c9b4-x2kqp / worker-7f6d5-abcde give "web-api (x2kqp) / worker (abcde)".
# No shot shows text as text: the title's ink must be as wide, relative to the
# first pod's name in the list (same font and size), as Inter sets the two
# texts; other readings of the rule are 10% off or more. The tab is also
# narrower than one whose title was cut at 200 points (224 + close + spacing).
title="web-api (x2kqp) / worker (abcde)"
read -r tab_left tab_right < <(convert "$work/loaded.png" -crop "600x1+$((wx + tab_strip[0]))+$((wy + tab_strip[1]))" +repage txt:- |
  awk -v c="$tab_fill" 'index(tolower($0), tolower(c)) {split($1, a, /[,:]/); x = a[1] + 0; if (!n++) l = x; r = x} END {print l + 0, r + 0}')
tab_w=$((tab_right - tab_left + 1))
[ "$tab_w" -gt 60 ] && [ "$tab_w" -lt 224 ] || fail "the tab is $tab_w pixels wide"
# Ink widths: light title on the tab left of its close button, dark name on the pod row.
ink_w() { convert "$work/loaded.png" -crop "$1" +repage -threshold "$2" -trim -format '%w' info: 2>/dev/null || echo 0; }
title_ink=$(ink_w "$((tab_w - 30))x14+$((wx + tab_strip[0] + tab_left))+$((wy + tab_strip[1] + 3))" 80%)
name_ink=$(ink_w "190x14+$((wx + pod_name[0]))+$((wy + pod_name[1]))" 40%)
set_w() { convert -font "$font" -pointsize 48 label:"$1" -trim -format '%w' info:; }
font=/usr/share/fonts/opentype/inter/Inter-Regular.otf
[ -f "$font" ] || font=Inter
want=$((name_ink * $(set_w "$title") / $(set_w "$web")))
diff_w=$((title_ink > want ? title_ink - want : want - title_ink))
[ "$name_ink" -gt 50 ] && [ $((diff_w * 100)) -le $((want * 6)) ] ||
  fail "the tab title is $title_ink pixels wide, '$title' would be $want (pod name $name_ink)"

step "Save writes the lines of both pods in timestamp order"
saved="$work/saved.log"
printf '%s\n' "web one" "worker two" "web three" "worker four" "web five" "worker six" >"$work/expected.log"
# GTK runs while its dialog is shown, with no input to the window: the
# pointer stays put from here on.
dialog_id() {
  local w
  for w in $(xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null); do
    [ "$w" = "$((wid))" ] && continue
    [ "$(xdotool getwindowpid "$w" 2>/dev/null)" = "$app_pid" ] && { echo "$w"; return 0; }
  done
  return 1
}
have_dialog() { dialog_id >/dev/null; }
nudge; nudge
# The Save button is found in the toolbar as drawn, not at a fixed x.
read -r -a icons < <(ink_runs loaded "${toolbar[@]}")
[ "${#icons[@]}" -gt "$save_icon" ] || fail "the toolbar shows ${#icons[@]} icons (at x ${icons[*]:-none})"
save_btn=("${icons[$save_icon]}" "$toolbar_y")
click_at "${save_btn[@]}"
wait_for 20 have_dialog || fail "the save dialog did not open"
dlg="$(dialog_id)"
xdotool windowfocus --sync "$dlg" 2>/dev/null || true
sleep 0.3
# The dialog opens in the scratch folder: a bare name, since a typed path
# opens GTK's completion popup, which can take the Return meant for Save.
xdotool type --delay 40 "$(basename "$saved")"
sleep 0.3
shot dialog_typed
xdotool key Return
have_saved() { [ "$(count "Done saving to file")" -ge 1 ]; }
wait_for 20 have_saved || fail "the tab was not saved (dialog shot: $work/dialog_typed.png)"
[ -f "$saved" ] || fail "no file at $saved"
diff -u "$work/expected.log" "$saved" >&2 || fail "the saved lines are not both pods' lines in timestamp order"

kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""
echo "PASS"
