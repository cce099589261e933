#!/usr/bin/env bash
# The README's first command, scripts/run, starts Pagewell with its sample manual: on a private
# X server the host screen appears, and F1 over its name box opens the manual viewer at the
# sample manual's page for that box. Skipped where the optimised build has not been made
# (scripts/test makes it first): the command would build it, which takes far longer than a test.
#   tests/scripts/run_script_test.sh [SOURCE_FOLDER]
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
skipped=77
if [ ! -x "$root/build/app/pagewell" ]; then
  echo "SKIPPED: no optimised build in $root/build"
  exit $skipped
fi
for tool in Xvfb xdotool xclip; do
  command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (scripts/setup installs it)"; exit 1; }
done
work=$(mktemp -d)
xvfb_pid=
run_pid=
cleanup() {
  if [ -n "$run_pid" ]; then kill "$run_pid" 2>/dev/null; wait "$run_pid" 2>/dev/null; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  echo "--- what scripts/run wrote:"
  cat "$work/run.txt" 2>/dev/null
  exit 1
}

# The X server writes its display number once it takes connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb reported no display"
export DISPLAY=:$(head -n 1 "$work/display")

"$root/scripts/run" >"$work/run.txt" 2>&1 &
run_pid=$!
host=$(timeout 300 xdotool search --sync --onlyvisible --name '^Pagewell - Customers$' | head -n 1)
[ -n "$host" ] || fail "the host screen did not appear"
eval "$(xdotool getwindowgeometry --shell "$host")"
# The name box lies 400 pixels right of the window's corner and 70 down.
xdotool mousemove $((X + 400)) $((Y + 70)) click 1 sleep 0.3 key F1
viewer=$(timeout 30 xdotool search --sync --onlyvisible --name 'On-Line Manual' | head -n 1)
[ -n "$viewer" ] || fail "F1 opened no viewer"
eval "$(xdotool getwindowgeometry --shell "$viewer")"
# The page's text as a user copies it: a click into the page, Ctrl+A, Ctrl+C; read again until
# the page is shown or 10 s have passed.
first_line=
for _ in $(seq 20); do
  xdotool mousemove $((X + 600)) $((Y + 300)) click 1 sleep 0.2 key ctrl+a sleep 0.2 key ctrl+c sleep 0.1
  first_line=$(timeout 5 xclip -o -selection clipboard 2>/dev/null | head -n 1 | tr -d '\r')
  [ "$first_line" = "Customer name" ] && break
done
[ "$first_line" = "Customer name" ] || fail "the viewer shows \"$first_line\", not the sample manual's page \"Customer name\""
kill -0 "$run_pid" 2>/dev/null || fail "Pagewell ended"
echo "scripts/run started Pagewell with its sample manual"
