#!/usr/bin/env bash
# End to end under Xvfb, as a user who runs `pelnora <(kubectl logs ...)` or
# names a FIFO: the tab opens empty while the pipe has no writer, a writer's
# lines arrive, and the program exits at once when closed, also while the
# pipe never got a writer.
# Usage: pipe.sh PATH_TO_PELNORA
set -euo pipefail

bin="${1:?usage: $0 PATH_TO_PELNORA}"
e2e_name=pipe
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
e2e_need Xvfb xdotool xwininfo import convert timeout
e2e_start_display
export KUBECONFIG="$work/no-kubeconfig"

now_ms() { date +%s%3N; }
# Sends SIGTERM and wants the program gone, with status 0, within $1 ms.
exits_within() {
  local limit="$1" start
  start=$(now_ms)
  kill -TERM "$app_pid"
  while kill -0 "$app_pid" 2>/dev/null; do
    [ $(($(now_ms) - start)) -ge 15000 ] && fail "pelnora did not exit"
    sleep 0.05
  done
  local took=$(($(now_ms) - start)) rc=0
  wait "$app_pid" || rc=$?
  app_pid=""
  [ "$rc" -eq 0 ] || fail "pelnora exited with status $rc"
  echo "exited in $took ms"
  [ "$took" -le "$limit" ] || fail "pelnora took $took ms to exit (limit $limit)"
}

step "a pipe without a writer opens an empty tab"
fifo="$work/feed"
mkfifo "$fifo"
"$bin" "$fifo" >"$work/stdout" 2>"$work/stderr" &
app_pid=$!
e2e_take_window
wait_for 20 logged "Starting file stream" || fail "the pipe's stream did not start"
sleep 2  # first frames under software GL
xdotool mousemove $((wx + 800)) $((wy + 400))
shot empty

step "a writer's lines arrive"
exec 3>"$fifo"  # opens at once: the program reads the pipe already
for i in $(seq 1 20); do echo "2024-05-01T10:00:$((10 + i))Z INFO line $i from the pipe" >&3; done
sleep 2
shot written
[ "$(changed empty written 0 90 1600 700)" -gt 200 ] || fail "the lines written into the pipe did not appear"
exec 3>&-
wait_for 10 logged "End of the pipe" || fail "the end of the pipe was not seen"
exits_within 5000

step "closing while the pipe never got a writer"
lonely="$work/lonely"
mkfifo "$lonely"
"$bin" "$lonely" >"$work/stdout" 2>"$work/stderr" &
app_pid=$!
e2e_take_window
started_twice() { [ "$(app_log | grep -cF "Starting file stream")" -ge 2 ]; }
wait_for 20 started_twice || fail "the second pipe's stream did not start"
sleep 1
exits_within 4000
echo "PASS"
