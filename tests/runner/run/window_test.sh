#!/usr/bin/env bash
# Plays plugin-host live in a window on a virtual X display: a key sent to the window reaches the
# plug-ins (R opens the folder hider's overlay), Escape ends the run, the run records its input,
# and the recording replayed headless gives the same last frame.
set -euo pipefail
host=$1

if [ "${2:-}" != --on-display ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/stick/seplugins/tolvaric" "$work/stick/ISO"
  cp -r "$work/stick" "$work/replay-stick"
  if env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR "$host" --window --stick "$work/stick" \
      --frames 2 2> "$work/err.txt"; then
    echo "a window without a display did not fail"; exit 1
  fi
  # Our message alone: nothing the display libraries print comes before it.
  head -n 1 "$work/err.txt" | grep -q "^plugin-host: cannot open a window: " || {
    echo "the first line is not plugin-host's:"; cat "$work/err.txt"; exit 1
  }
  xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$host" --on-display "$work"
  # The replay line names the stick the live run used.
  frames=$(sed -n "s|^# plugin-host --stick $work/stick --input .* --frames \([0-9]*\)$|\1|p" \
    "$work/recorded.txt")
  [ -n "$frames" ] || { echo "no replay line for $work/stick:"; cat "$work/recorded.txt"; exit 1; }
  last=$(printf '%06d' $((frames - 1)))
  "$host" --stick "$work/replay-stick" --input "$work/recorded.txt" --frames "$frames" \
    --capture "$work/replay" > /dev/null
  cmp "$work/live/frame-$last.png" "$work/replay/frame-$last.png"
  echo "a key in the window opened the overlay; the recording of $frames frames replays the same"
  exit 0
fi

work=$3
"$host" --window --scale 1 --stick "$work/stick" --capture "$work/live" --screen-text \
  --record "$work/recorded.txt" > "$work/live.txt" &
run=$!
window=$(xdotool search --sync --name '^plugin-host$' | head -1)
xdotool windowfocus --sync "$window"
xdotool keydown w
sleep 0.3
xdotool keyup w
sleep 0.5
xdotool key Escape
wait "$run"
grep -Eq "^frame [0-9]+ row 1: Code: 0000" "$work/live.txt" || {
  echo "the overlay is not on the live run's last frame:"; cat "$work/live.txt"; exit 1
}
grep -Eq "^[0-9]+ R$" "$work/recorded.txt" || {
  echo "the recording holds no R:"; cat "$work/recorded.txt"; exit 1
}
grep -q "^wrote 1 capture(s) to $work/live" "$work/live.txt"
