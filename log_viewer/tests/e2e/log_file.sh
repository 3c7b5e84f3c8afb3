#!/usr/bin/env bash
# End to end under Xvfb, as a user: start with a log file argument, see its
# tab, search with Ctrl+F and typing, append to the file and see the new line
# arrive while "Scroll to bottom" is on, close the tab with Ctrl+W.
# Usage: log_file.sh PATH_TO_PELNORA
set -euo pipefail

bin="${1:?usage: $0 PATH_TO_PELNORA}"
e2e_name=log
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_need Xvfb xdotool xwininfo import convert timeout
e2e_start_display
# No kubeconfig: no side panel, the tabs fill the window.
export KUBECONFIG="$work/no-kubeconfig"

logfile="$work/service.log"
# More lines than the window shows: the appended one is seen only when the
# table follows the end.
for i in $(seq 10 69); do echo "2024-05-01T10:00:${i}Z INFO request $i served"; done >"$logfile"
echo "2024-05-01T10:01:00Z WARN needle in the haystack" >>"$logfile"

key() { xdotool keydown "$1"; sleep 0.05; xdotool keyup "$1"; sleep 0.3; }

step "start with a log file"
"$bin" "$logfile" >"$work/stdout" 2>"$work/stderr" &
app_pid=$!
e2e_take_window
wait_for 20 logged "Loading log from path: $logfile" || fail "no 'Loading log from path' for the argument"
wait_for 20 logged "Starting file stream" || fail "the file stream did not start"
sleep 2  # first frames under software GL

step "the tab is named after the file"
shot tab
# The active tab at the top left is drawn in the selection blue with the
# file name on it in white.
count_color() {  # pixels of colour $2 in the window's top-left 400x70 of shot $1
  convert "$work/$1.png" -crop "400x70+$wx+$wy" +repage -fuzz 12% -fill black +opaque "$2" -fill white -opaque "$2" \
    -colorspace gray -format '%[fx:int(mean*w*h)]' info:
}
blue="$(count_color tab 'rgb(0,71,128)')"
[ "$blue" -gt 800 ] || fail "no active tab at the top left ($blue blue pixels)"
# Inside the blue tab's own box, the near-white title pixels.
box="$(convert "$work/tab.png" -crop "400x48+$wx+$wy" +repage -fuzz 2% -fill black +opaque 'rgb(0,71,128)' \
  -format '%@' info:)"
white="$(convert "$work/tab.png" -crop "400x48+$wx+$wy" +repage -crop "$box" +repage -fuzz 25% -fill black \
  +opaque white -fill white -opaque white -colorspace gray -format '%[fx:int(mean*w*h)]' info:)"
[ "$white" -gt 30 ] || fail "the tab shows no title ($white white pixels)"
echo "tab: $blue blue, $white white pixels"

step "search with Ctrl+F and typing"
xdotool mousemove $((wx + 800)) $((wy + 400))
sleep 0.3
shot before_search
key ctrl+f
xdotool type --delay 60 "needle"
sleep 0.3
shot typed
key Return
sleep 1.5
shot searched
# The typed text showed in the box and the box is empty again; the matching
# line is drawn in the search colour: the table changed.
[ "$(changed before_search typed 0 40 1600 50)" -gt 10 ] || fail "typing did not reach the search box"
[ "$(changed before_search searched 0 90 1600 700)" -gt 50 ] || fail "no highlighted match after the search"

step "a line appended to the file arrives at the bottom"
shot before_append
echo "2024-05-01T10:01:01Z INFO freshly appended line" >>"$logfile"
sleep 2
shot appended
[ "$(changed before_append appended 0 90 1600 700)" -gt 50 ] || fail "the appended line did not appear"

step "Ctrl+W closes the tab"
key ctrl+w
wait_for 10 logged "Closing log view" || fail "Ctrl+W did not close the tab"
wait_for 10 logged "Closing file stream" || fail "the tab's stream did not stop"

kill -TERM "$app_pid"
wait_exit
echo "PASS"
