#!/usr/bin/env bash
# End to end under Xvfb: the program ends at once after SIGTERM and after
# File > Exit while it is busy. A file tab follows a log written at full
# speed (the disk busy writing: the settings saved at exit must not wait for
# it), and the side panel lists the namespaces of a cluster whose certificate
# authority is a named pipe that nobody writes: the listing fails at once
# with an error naming the pipe, and nothing waits on it. Prints the time
# from the signal or the click to the end of the process.
# Usage: exit.sh PATH_TO_PELNORA
set -euo pipefail

bin="${1:?usage: $0 PATH_TO_PELNORA}"
e2e_name=exit
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_need Xvfb xdotool xwininfo import convert timeout
e2e_start_display

mkfifo "$work/ca.pipe"
cat >"$work/kubeconfig" <<YAML
apiVersion: v1
kind: Config
clusters:
- name: piped
  cluster:
    server: https://127.0.0.1:9
    certificate-authority: $work/ca.pipe
users:
- name: u
  user:
    token: t
contexts:
- name: piped
  context: {cluster: piped, user: u}
YAML
export KUBECONFIG="$work/kubeconfig"

writer_pid=""
start_writer() {  # lines at full speed into the followed file
  ( i=0; while :; do printf 'line %d of a busy service\n' $((i += 1)); done ) >>"$work/busy.log" &
  writer_pid=$!
  pids+=("$writer_pid")
}
stop_writer() { kill "$writer_pid" 2>/dev/null || true; wait "$writer_pid" 2>/dev/null || true; }
now_ms() { date +%s%3N; }
# Waits up to 5 s for the app to end; prints the milliseconds since $1.
ended_after() {
  local since="$1" end=$((SECONDS + 5))
  while kill -0 "$app_pid" 2>/dev/null; do
    [ $SECONDS -ge $end ] && fail "pelnora still runs 5 s after it was asked to end"
    sleep 0.01
  done
  echo $(($(now_ms) - since))
}

run_busy() {  # starts the program on the busy file and waits until it is busy
  : >"$work/busy.log"
  start_writer
  "$bin" "$work/busy.log" >"$work/stdout" 2>"$work/stderr" &
  app_pid=$!
  e2e_take_window
  wait_for 20 logged "Starting file stream" || fail "the file stream did not start"
  wait_for 20 logged "Failed to load namespaces: " || fail "the namespace listing did not fail"
  sleep 2
}

step "the listing fails at once, naming the pipe"
run_busy
logged "cannot read certificate-authority file '$work/ca.pipe' of cluster 'piped': a named pipe, not a regular file" ||
  fail "the listing error does not name the pipe: $(app_log | grep 'Failed to load namespaces' | head -1)"

step "SIGTERM"
t0=$(now_ms)
kill -TERM "$app_pid"
ms=$(ended_after "$t0")
stop_writer
wait "$app_pid" || fail "pelnora exited with status $?"
app_pid=""
echo "exit after SIGTERM: $ms ms"

step "File > Exit"
rm -f "$XDG_DATA_HOME"/pelnora/logs/pelnora_*.log
run_busy
# The File menu's box, found with the writer paused so that only the menu
# changes the picture; Exit is its last entry.
stop_writer
sleep 1.5
shot closed
xdotool mousemove $((wx + 15)) $((wy + 9)) click 1
sleep 0.8
shot menu
read -r mx my mw mh < <(convert "$work/closed.png" "$work/menu.png" -compose difference -composite \
  -crop "400x200+$wx+$wy" +repage -threshold 1% -trim -format '%X %Y %w %h\n' info: | tr -d '+')
[ "${mh:-0}" -gt 30 ] || fail "the File menu did not open"
start_writer
sleep 2
xdotool mousemove $((wx + mx + 20)) $((wy + my + mh - 14))
sleep 0.3
t0=$(now_ms)
xdotool click 1
ms=$(ended_after "$t0")
stop_writer
wait "$app_pid" || fail "pelnora exited with status $?"
app_pid=""
echo "exit after File > Exit: $ms ms"
echo "PASS"
