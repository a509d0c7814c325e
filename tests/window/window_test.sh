#!/usr/bin/env bash
# Plays plugin-host live in a window on a virtual X display: a key sent to the window reaches the
# plug-ins (R opens the folder hider's overlay), the run records it, and the recording replayed
# headless gives the same picture. Escape ends a run that has no end of its own.
set -euo pipefail
host=$1

if [ "${2:-}" != --on-display ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/stick/seplugins/tolvaric" "$work/stick/ISO"
  cp -r "$work/stick" "$work/replay-stick"
  cp -r "$work/stick" "$work/escape-stick"
  if env -u DISPLAY -u WAYLAND_DISPLAY "$host" --window --stick "$work/stick" --frames 2 \
      2> "$work/err.txt"; then
    echo "a window without a display did not fail"; exit 1
  fi
  grep -q "plugin-host: cannot open a window: " "$work/err.txt"
  xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$host" --on-display "$work"
  "$host" --stick "$work/replay-stick" --input "$work/recorded.txt" --frames 240 \
    --capture "$work/replay" --at 239 > /dev/null
  cmp "$work/live/frame-000239.png" "$work/replay/frame-000239.png"
  echo "a key in the window opened the overlay; the recording replays to the same frame"
  exit 0
fi

work=$3
window_of() {  # waits for plugin-host's window and gives it the keyboard
  local id
  id=$(xdotool search --sync --name '^plugin-host$' | head -1)
  xdotool windowfocus --sync "$id"
}

"$host" --window --scale 1 --stick "$work/stick" --frames 240 --capture "$work/live" --at 239 \
  --screen-text --record "$work/recorded.txt" > "$work/live.txt" &
run=$!
window_of
xdotool keydown w
sleep 0.3
xdotool keyup w
wait "$run"
grep -q "^frame 239 row 1: Code: 0000" "$work/live.txt" || {
  echo "the overlay is not on the live run's last frame:"; cat "$work/live.txt"; exit 1
}
grep -Eq "^[0-9]+ R$" "$work/recorded.txt" || {
  echo "the recording holds no R:"; cat "$work/recorded.txt"; exit 1
}

"$host" --window --stick "$work/escape-stick" --capture "$work/escape" > "$work/escape.txt" &
run=$!
window_of
sleep 0.5
xdotool key Escape
wait "$run"
grep -q "^wrote 1 capture(s) to $work/escape" "$work/escape.txt"
