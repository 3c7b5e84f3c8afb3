#!/usr/bin/env bash
# End to end under Xvfb, as a user of the analysis tools in one session on a
# log file: a search adds a chip to the toolbar, the chip opens the findings
# window with the matching lines and its close button closes it; a row's
# "Configure custom columns" opens the editor on that row, "Generate regex"
# fills the expression and columns, a named set is applied (new table
# columns) and stored in the settings; the generated Level facet appears in
# the "Facet view" pane with its values and counts, and ticking one value
# filters the table; the saved-searches popup lists the two default searches
# and its "Search" button adds an active search; a pod tab from a fake API
# server draws its timeline when toggled. The side panel is hidden (Ctrl+1)
# but for loading the pod, so both tabs fill the window alike.
# Usage: analysis.sh PATH_TO_PELNORA (fake_kube_server is looked for beside
# it; without it the timeline step is skipped)
set -euo pipefail

bin="${1:?usage: $0 PATH_TO_PELNORA}"
bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"
fake="$(dirname "$bin")/fake_kube_server"
e2e_name=analysis
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_need Xvfb xdotool xwininfo import convert python3 timeout
e2e_start_display
unset HTTPS_PROXY https_proxy
store="$XDG_DATA_HOME/pelnora/app_state.json"

# Twelve lines of one shape, so the generated expression matches them all:
# levels INFO x7, WARN x3, ERROR x2; "needle" in three lines.
logfile="$work/service.log"
levels=(INFO INFO WARN INFO ERROR INFO WARN INFO INFO ERROR WARN INFO)
words=(alpha beta needle gamma delta needle epsilon zeta needle eta theta iota)
for i in "${!levels[@]}"; do
  echo "2024-05-01 10:00:$((10 + i)) ${levels[$i]} GET ${words[$i]} request number $i served"
done >"$logfile"

# A pod whose lines fall in three minutes, the first and last with an error
# (the default search "Errors" matches them).
pod=web-1
printf '%s\n' "2024-01-02T03:04:01.000000000Z web one error here" "2024-01-02T03:05:03.000000000Z web three" \
  "2024-01-02T03:06:05.000000000Z web error five" >"$work/web.log"
if [ -x "$fake" ]; then
  "$fake" --kubeconfig "$work/kubeconfig" --context fake --namespaces default --pod "default/$pod=app" \
    --log "default/$pod/app=$work/web.log" --keep-open >"$work/fake.out" 2>&1 &
  pids+=($!)
  wait_for 10 grep -q '^READY ' "$work/fake.out" || fail "the fake API server did not start"
  export KUBECONFIG="$work/kubeconfig"
else
  echo "note: $fake is missing, the timeline step is skipped"
  export KUBECONFIG="$work/no-kubeconfig"
fi

key() { xdotool keydown "$1"; sleep 0.05; xdotool keyup "$1"; sleep 0.3; }
click_at() { xdotool mousemove $((wx + $1)) $((wy + $2)); sleep 0.2; xdotool click "${3:-1}"; sleep 0.3; }
# Two pointer moves over an empty part of the table, so that nothing is
# hovered; checks take shots until they hold (until_shot), since a window
# opened by a click is sized in the frames after it.
idle=(300 760)
settle() {
  xdotool mousemove $((wx + idle[0])) $((wy + idle[1])); sleep 0.25
  xdotool mousemove $((wx + idle[0] + 2)) $((wy + idle[1])); sleep 0.25
}
# Takes shot $1 (settled) until the command after the timeout $2 succeeds.
until_shot() {
  local name="$1" end=$((SECONDS + $2)); shift 2
  until settle; shot "$name"; "$@"; do
    [ $SECONDS -ge $end ] && return 1
  done
}
# "X Y W H" (window coordinates) of what changed between two shots inside the box X Y W H.
changed_box() {
  convert "$work/$1.png" "$work/$2.png" -compose difference -composite \
    -crop "${5}x${6}+$((wx + $3))+$((wy + $4))" +repage -colorspace gray -threshold 5% -trim \
    -format '%X %Y %w %h\n' info: | tr -d '+' | awk -v x="$3" -v y="$4" '{print $1 + x, $2 + y, $3, $4}'
}
count() { echo $#; }
# The toolbar row: icons, search box hint, mode buttons, then one ink run per
# search chip ("name: count"), so a new chip adds exactly one run.
toolbar=(0 47 1100 18)
toolbar_y=55
tool_runs() { ink_runs "$1" "${toolbar[@]}" 8; }
tool_count() { count $(tool_runs "$1"); }
# Rows of the main table, counted by their numbers in the "Line" column (a
# hovered row's outline does not reach it).
table_rows() { count $(ink_rows "$1" 1 100 20 650); }
n_tools=0
more_tools() { [ "$(tool_count "$1")" -gt "$n_tools" ]; }
rows_are() { [ "$(table_rows "$1")" -eq "$2" ]; }

step "start with the log file"
"$bin" "$logfile" >"$work/stdout" 2>"$work/stderr" &
app_pid=$!
e2e_take_window
wait_for 20 logged "Starting file stream" || fail "the file stream did not start"
if [ -x "$fake" ]; then
  wait_for 20 logged "Loading namespaces in context 'fake'" || fail "the side panel did not load the namespaces"
  settle
  key ctrl+1
fi
until_shot start 20 rows_are start 12 || fail "the table does not show the 12 lines (it shows $(table_rows start))"
# The default search "Errors" is active from the start: its chip is there.
n_tools=$(tool_count start)
echo "toolbar runs at start: $(tool_runs start)"

step "a search adds a chip"
key ctrl+f
xdotool type --delay 50 "needle"
key Return
until_shot searched 10 more_tools searched || fail "no chip for the search 'needle' (toolbar runs: $(tool_runs searched))"
[ "$(tool_count searched)" -eq $((n_tools + 1)) ] || fail "more than one new toolbar item after the search"
read -r -a runs < <(tool_runs searched)
chip_x="${runs[-1]}"

step "the chip opens the findings window with the matching lines"
click_at "$chip_x" "$toolbar_y"
has_window() { [ "$(changed searched "$1" 0 100 1600 700)" -gt 5000 ]; }
until_shot findings 10 has_window findings || fail "clicking the chip opened no findings window"
read -r fx fy fw fh < <(changed_box searched findings 0 100 1600 700)
echo "findings window at $fx,$fy size ${fw}x$fh"
[ "$fw" -gt 600 ] && [ "$fh" -gt 300 ] || fail "the findings window is ${fw}x$fh"
# Its table (under the name row and the header) shows the three lines with "needle".
found=$(count $(ink_rows findings $((fx + 160)) $((fy + 72)) 300 $((fh - 80))))
[ "$found" -eq 3 ] || fail "the findings window shows $found lines, not 3 (shot: $work/findings.png)"

step "its close button closes it"
click_at $((fx + fw - 10)) $((fy + 9))
# (Its top strip may lie over the table's last row, outlined while hovered.)
window_gone() { [ "$(changed searched "$1" "$fx" $((fy + 20)) "$fw" $((fh - 20)))" -lt 200 ]; }
until_shot closed 10 window_gone closed || fail "the findings window did not close"

step "a row's 'Configure custom columns' opens the editor"
read -r row1_y _ < <(ink_rows closed 1 100 20 650)
click_at 300 "$row1_y" 3
click_at 360 $((row1_y + 15))  # the context menu's only entry, below the pointer
# The editor is 800 x 400, centred on the screen.
read -r sw sh < <(xwininfo -root | awk '/Width:/ {w=$NF} /Height:/ {h=$NF} END {print w, h}')
ex=$((sw / 2 - 400 - wx)); ey=$((sh / 2 - 200 - wy))
has_editor() { [ "$(changed closed "$1" "$ex" "$ey" 800 400)" -gt 10000 ]; }
until_shot editor 10 has_editor editor || fail "no editor window in the middle of the screen"

step "'Generate regex' fills the expression and the columns"
# The name box has the focus.
set_name="e2e levels"
xdotool type --delay 50 "$set_name"
# Beside the expression box: "Copy to clipboard", then "Generate regex".
read -r -a side < <(ink_rows editor $((ex + 740)) $((ey + 170)) 40 80)
[ "${#side[@]}" -ge 2 ] || fail "no buttons beside the expression box (shot: $work/editor.png)"
click_at $((ex + 755)) "${side[1]}"
filled() { [ "$(changed editor "$1" $((ex + 8)) $((ey + 180)) 720 30)" -gt 300 ]; }
until_shot generated 10 filled generated || fail "the expression box stayed empty (shot: $work/generated.png)"
# The column list at the bottom: scrolled down, it ends with the generated
# columns and the "Apply" button.
xdotool mousemove $((wx + ex + 400)) $((wy + ey + 300))
for _ in $(seq 12); do xdotool click 5; sleep 0.05; done
until_shot columns 5 true
read -r -a editor_rows < <(ink_rows columns $((ex + 10)) $((ey + 30)) 30 365)
[ "${#editor_rows[@]}" -ge 13 ] || fail "the editor lists ${#editor_rows[@]} rows, not the columns and Apply"

step "'Apply' shows the new columns"
click_at $((ex + 25)) "${editor_rows[-1]}"
# (The box lies below the table's rows: the last hovered row keeps an outline.)
editor_gone() { [ "$(changed closed "$1" $((ex + 300)) $((ey + 180)) 480 200)" -lt 200 ]; }
until_shot applied 10 editor_gone applied || fail "the editor did not close after Apply"
# The header row shows other columns ("Level", "HttpMethod", "Message" for "Content").
[ "$(changed closed applied 90 82 800 16)" -gt 100 ] || fail "the table's columns did not change"
rows_are applied 12 || fail "after Apply the table shows $(table_rows applied) lines"

step "the facet pane shows the levels and their counts"
# The worker counts the facet columns, then the toolbar gains "Facet view"
# (third icon of a file view: after "Select columns" and "Clear log data").
n_tools=$(tool_count closed)
until_shot facets_counted 10 more_tools facets_counted || fail "no 'Facet view' control in the toolbar"
read -r -a runs < <(tool_runs facets_counted)
click_at "${runs[2]}" "$toolbar_y"
has_pane() { [ "$(changed facets_counted "$1" 1000 40 600 700)" -gt 3000 ]; }
until_shot facet_pane 10 has_pane facet_pane || fail "'Facet view' showed no facet pane"
read -r px _ pw _ < <(changed_box facets_counted facet_pane 900 40 700 760)
pr=$((px + pw))
echo "facet pane from x $px to $pr"
# Right column: "Count" header and GET's count, "Count" header and the three levels' counts.
read -r -a counts < <(ink_rows facet_pane $((pr - 60)) 76 50 300)  # below the heading's separator
[ "${#counts[@]}" -eq 6 ] || fail "the facet pane shows ${#counts[@]} count rows, not 6 (HttpMethod: 1, Level: 3)"

step "ticking a level filters the table"
# Values are sorted descending: WARN, INFO, ERROR; tick ERROR (two lines):
# its box, at the value column's left edge.
click_at $((px + 20)) "${counts[5]}"
until_shot filtered 10 rows_are filtered 2 || fail "ticking ERROR shows $(table_rows filtered) lines, not 2"

step "the saved-searches popup lists the default searches"
read -r -a runs < <(tool_runs filtered)
n_tools=${#runs[@]}
click_at "${runs[5]}" "$toolbar_y"  # after "Scroll to bottom" and "Bookmarks"
has_popup() { [ "$(changed filtered "$1" "${runs[5]}" 65 500 150)" -gt 2000 ]; }
until_shot popup 10 has_popup popup || fail "the saved-searches popup did not open"
read -r ppx ppy ppw pph < <(changed_box filtered popup $((runs[5] - 10)) 66 600 200)
read -r -a prow < <(ink_rows popup $((ppx + 5)) $((ppy + 5)) $((ppw - 10)) $((pph - 10)))
# The filter box's hint, then "Errors" and "Warnings".
[ "${#prow[@]}" -eq 3 ] || fail "the popup shows ${#prow[@]} rows, not the filter and two searches"
# Only the first, "Errors", is a default search: its star is filled yellow.
yellow() {
  convert "$work/popup.png" -crop "${ppw}x16+$((wx + ppx))+$((wy + $1 - 8))" +repage -fuzz 10% -fill black \
    +opaque 'rgb(226,224,102)' -fill white -opaque 'rgb(226,224,102)' -colorspace gray -format '%[fx:int(mean*w*h)]' info:
}
[ "$(yellow "${prow[1]}")" -gt 20 ] && [ "$(yellow "${prow[2]}")" -lt 5 ] ||
  fail "the first search is not the default one and the second not plain"

step "its 'Search' button adds an active search"
read -r -a icons < <(ink_runs popup $((ppx + 5)) $((prow[2] - 8)) $((ppw - 10)) 16 8)
click_at "${icons[1]}" "${prow[2]}"  # after the name: "Search", "Edit", default, "Delete"
click_at "${idle[@]}"  # closes the popup
until_shot searched_saved 10 more_tools searched_saved || fail "no chip for the saved search 'Warnings'"
[ "$(tool_count searched_saved)" -eq $((n_tools + 1)) ] || fail "more than one new toolbar item after 'Search'"

if [ -x "$fake" ]; then
  step "a pod tab draws its timeline when toggled"
  key ctrl+1
  settle
  # The side panel at the default style (as in cluster.sh): the namespace
  # "default", the first pod row, "Load logs".
  click_at 8 102
  wait_for 20 logged "Loading pods for namespaces 'default' in context 'fake'" || fail "checking 'default' listed no pods"
  settle; settle
  click_at 8 370
  settle
  click_at 57 290
  wait_for 20 logged "Starting stream for pod/container: $pod/app" || fail "Load logs started no stream"
  settle
  key ctrl+1
  until_shot pod_tab 20 rows_are pod_tab 3 || fail "the pod tab does not show its 3 lines (it shows $(table_rows pod_tab))"
  # The bars of "Errors" in its colour, right of where the table's red rows lie.
  red() {
    convert "$work/$1.png" -crop "1300x150+$((wx + 300))+$((wy + 85))" +repage -fuzz 8% -fill black \
      +opaque 'rgb(233,64,64)' -fill white -opaque 'rgb(233,64,64)' -colorspace gray -format '%[fx:int(mean*w*h)]' info:
  }
  [ "$(red pod_tab)" -lt 100 ] || fail "red below the toolbar before the timeline is on"
  read -r -a runs < <(tool_runs pod_tab)
  click_at "${runs[1]}" "$toolbar_y"  # "Toggle timeline", after "Select columns"
  has_bars() { [ "$(red "$1")" -gt 3000 ]; }
  until_shot timeline 10 has_bars timeline || fail "no timeline bars after 'Toggle timeline' (shot: $work/timeline.png)"
  # The table moved down below the plot.
  read -r first_row _ < <(ink_rows timeline 1 230 20 500)
  [ "${first_row:-0}" -gt 240 ] || fail "the table did not move below the timeline"
fi

step "File > Exit stores the column set"
# The menu is opened, closed and opened again by clicks on its title, so that
# the two shots differ only by the menu.
xdotool mousemove $((wx + 15)) $((wy + 9)); sleep 0.2
xdotool click 1; sleep 0.6; xdotool click 1; sleep 0.6
shot menu
xdotool click 1; sleep 0.8
shot menu_open
read -r mx my mw mh < <(changed_box menu menu_open 0 0 300 150)
[ "${mh:-0}" -gt 30 ] || fail "the File menu did not open"
click_at $((mx + 20)) $((my + mh - 14))  # Exit is the last entry
wait_exit
[ -f "$store" ] || fail "no storage file"
python3 - "$store" "$set_name" <<'EOF' || fail "the stored config lacks the column set"
import json, sys
config = json.load(open(sys.argv[1], encoding="utf-8"))["config"]
regex = (r"(?<Date>\d{4}-\d{2}-\d{2}\S*)\s+(?<Time>\d{2}:\d{2}:\d{2}\S*)\s+"
         r"(?<Level>(?i)INFO|WARN|ERROR|DEBUG|TRACE)\s+(?<HttpMethod>GET|POST|PUT|DELETE|HEAD|OPTIONS|PATCH)\s+"
         r"(?<String>\w+\S*)\s+(?<Message>.*)")
want = ['custom_column_config:Some({', 'name:"%s"' % sys.argv[2],
        'regex:"%s"' % regex.replace("\\", "\\\\"),
        'ty:Custom("Level"),visible:true,facet:Some(true)']
missing = [w for w in want if w not in config]
if missing:
    print("missing:", missing, "\nconfig:", config, file=sys.stderr)
    sys.exit(1)
EOF
if app_log | grep -E '^\[[^]]*\] ERROR '; then fail "the session logged errors"; fi

echo "PASS"
