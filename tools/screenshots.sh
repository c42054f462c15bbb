#!/usr/bin/env bash
# Makes the README's pictures of the desktop program again, the way an
# operator sees it: an X session of its own (Xvfb + openbox), a simulated
# module at the hardware's pace, the built qm9update driven with the keyboard
# and the mouse (xdotool), the screen taken with ImageMagick's import.
#
#   bash tools/screenshots.sh [OUT_DIR]      (default: docs/)
#
#   OUT_DIR/verdict.png     the OK verdict over the main window after an update
#   OUT_DIR/screenshot.png  the main window once the verdict is acknowledged
#
# docs/station.png is drawn by the station window's test
# (QM9_STATION_SCREENSHOT=$PWD/docs/station.png QT_QPA_PLATFORM=offscreen
# build/test_gui_station --gtest_filter=Station.Picture);
# docs/report.png is a browser's view of a page of qm9cli report --html.
# Missing Debian packages (xdotool, imagemagick, ...) are installed first.
set -euo pipefail
cd "$(dirname "$0")/.."
out_dir=$(mkdir -p "${1:-docs}" && cd "${1:-docs}" && pwd)
build_dir=$PWD/${QM9_BUILD_DIR:-build}
for program in qm9update qm9sim; do
  [ -x "$build_dir/$program" ] || { echo "screenshots: $build_dir/$program is missing: build first (bash tools/setup.sh)" >&2; exit 2; }
done
source tools/apt-packages.sh
install_missing_packages screenshots xvfb openbox xdotool x11-utils imagemagick fonts-ipafont-gothic

# A short folder: its path shows in the log panel as the module's port.
scratch=$(mktemp -d /tmp/qm9.XXXXXX)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "screenshots: $1" >&2
  import -window root "$scratch/failed.png" 2>/dev/null && cp "$scratch/failed.png" "$out_dir/screenshots-failed.png" &&
    echo "screenshots: the screen as it was: $out_dir/screenshots-failed.png" >&2
  exit 1
}

# The user's own settings, keys and simulators stay out of the pictures; the
# simulator's test keys let the update run.
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run
unset XDG_CONFIG_HOME QT_QPA_PLATFORM
mkdir -p "$HOME/.config/QM9Update" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cp config/keys.conf.example "$HOME/.config/QM9Update/keys.conf"
chmod 600 "$HOME/.config/QM9Update/keys.conf"

Xvfb -displayfd 3 -screen 0 1024x640x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { cat "$scratch/xvfb.log" >&2; echo "screenshots: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$scratch/display")
openbox >"$scratch/openbox.log" 2>&1 &
pids+=($!)

"$build_dir/qm9sim" --pacing --log "$scratch/sim.log" >"$scratch/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^READY' "$scratch/sim.out" && break; sleep 0.1; done
port=$(sed -n 's/^READY //p' "$scratch/sim.out")
[ -n "$port" ] || fail "the simulated module did not start"

# The window whose title starts with $1, once it shows (within $2 seconds).
window_titled() {
  local id=""
  for _ in $(seq $(( ${2:-20} * 10 ))); do
    id=$(xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -n1) || true
    [ -n "$id" ] && break
    sleep 0.1
  done
  printf '%s' "$id"
}

# The window $1 with its frame and $2 pixels of the desktop around, as
# the PNG $3.
take() {
  local x y w h title=22 border=1
  x=$(xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left X: *//p')
  y=$(xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left Y: *//p')
  w=$(xwininfo -id "$1" | sed -n 's/^ *Width: *//p')
  h=$(xwininfo -id "$1" | sed -n 's/^ *Height: *//p')
  x=$((x - border - $2)); y=$((y - title - $2)); w=$((w + 2 * border + 2 * $2)); h=$((h + title + border + 2 * $2))
  ((x < 0)) && x=0
  ((y < 0)) && y=0
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$3"
}

"$build_dir/qm9update" >"$scratch/qm9update.out" 2>&1 &
pids+=($!)
# The port dialog: choose the simulator's port (it sorts after /dev/...),
# then Open, as an operator does.
dialog=$(window_titled "シリアルポートのオープン")
[ -n "$dialog" ] || fail "the port dialog did not show"
sleep 1
xdotool windowactivate --sync "$dialog" key --clearmodifiers End
sleep 0.3
xdotool key --clearmodifiers Return
main=$(window_titled "QM9 ファームウェアアップデート")
[ -n "$main" ] || fail "the main window did not show"
# Wide enough for the image's identity line on one line of the log.
xdotool windowsize "$main" 780 440
xdotool windowmove "$main" 100 60
# Found: the module answered its version inquiry; then F9 updates it.
for _ in $(seq 100); do grep -q '^\[.*\] -> .*56 65 72 20 31 2E 30 38' "$scratch/sim.log" && break; sleep 0.1; done
grep -q '56 65 72 20 31 2E 30 38' "$scratch/sim.log" || fail "the module was not found"
sleep 1
xdotool windowactivate --sync "$main" key --clearmodifiers F9
# The update ends with the new version read back ("Ver 1.09"); the
# verdict shows at once.
for _ in $(seq 900); do grep -q '56 65 72 20 31 2E 30 39' "$scratch/sim.log" && break; sleep 0.1; done
grep -q '56 65 72 20 31 2E 30 39' "$scratch/sim.log" || fail "the update did not end within 90 s"
sleep 2
take "$main" 0 "$out_dir/verdict.png"
echo "screenshots: $out_dir/verdict.png"

# 確認 (Enter and Esc do not acknowledge a verdict): a click on the button,
# at the bottom of the verdict dialog.
verdict=$(window_titled "マイコンへの書き込み")
[ -n "$verdict" ] || fail "no verdict dialog"
vw=$(xwininfo -id "$verdict" | sed -n 's/^ *Width: *//p')
vh=$(xwininfo -id "$verdict" | sed -n 's/^ *Height: *//p')
xdotool mousemove --window "$verdict" $((vw / 2)) $((vh - 22)) click 1
sleep 1
[ -z "$(window_titled "マイコンへの書き込み" 2)" ] || fail "確認 did not close the verdict"
xdotool mousemove 0 0
sleep 0.5
take "$main" 0 "$out_dir/screenshot.png"
echo "screenshots: $out_dir/screenshot.png"
