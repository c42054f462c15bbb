#!/usr/bin/env bash
# The station window's pictures in docs/: 4, 8 and 16 slots on screens of
# 1024x768 and 1920x1080, in Japanese and in English. Each picture is a
# real X session (Xvfb, openbox) with the station in automatic mode against
# qm9sim's sockets at the hardware's pace: the first half of the slots
# updated (one of them NG), the others being written, the last one empty
# with a scanned ID waiting for its module.
#
#   tools/station_screenshots.sh [BUILD_DIR]    (default: build)
#
# Needs Xvfb, openbox, xdotool and ImageMagick's import.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
for tool in Xvfb openbox xdotool import; do
  command -v "$tool" >/dev/null || { echo "station_screenshots: $tool is missing" >&2; exit 2; }
done
[ -x "$build/qm9update" ] && [ -x "$build/qm9sim" ] || { echo "station_screenshots: build qm9update and qm9sim first" >&2; exit 2; }

work=$(mktemp -d)
pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT

# A display no other X server has.
display_number=90
while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
  display_number=$((display_number + 1))
done
display=:$display_number
shot() {  # slots width height language
  local slots=$1 width=$2 height=$3 language=$4
  local home=$work/home-$slots-$width-$language
  mkdir -p "$home/.config/QM9Update" "$home/run"
  chmod 700 "$home/run"
  cp config/keys.conf.example "$home/.config/QM9Update/keys.conf"
  chmod 600 "$home/.config/QM9Update/keys.conf"
  echo -e "[window]\nlanguage=$language" >"$home/.config/QM9Update/qm9update.ini"

  Xvfb "$display" -screen 0 "${width}x${height}x24" -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  DISPLAY=$display HOME=$home openbox >/dev/null 2>&1 &
  pids+=($!)
  HOME=$home XDG_RUNTIME_DIR=$home/run "$build/qm9sim" --modules "$slots" --absent --pacing \
    --control "$home/sockets" --module 2:refuse-program=300 >"$home/sim.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ "$(grep -c READY "$home/sim.log")" = "$slots" ] && break; sleep 0.1; done
  # Slots 1 to N on the simulator's sockets, in the station's settings.
  {
    echo "[station]"
    echo "name=line-1"
    echo "automatic=true"
    echo "records=$home/units.jsonl"
    echo "[slots]"
    local i=0
    while read -r _ path; do
      i=$((i + 1))
      echo "$i\\name=$i"
      echo "$i\\port=$path"
    done < <(grep READY "$home/sim.log")
    echo "size=$i"
  } >"$home/station.ini"
  (cd "$home" && DISPLAY=$display HOME=$home XDG_RUNTIME_DIR=$home/run "$build/qm9update" --station \
     --settings "$home/station.ini" >"$home/app.log" 2>&1) &
  pids+=($!)
  sleep 3
  local half=$(((slots + 1) / 2))
  for i in $(seq 1 "$half"); do echo "insert $i" >"$home/sockets"; done
  sleep 24
  for i in $(seq $((half + 1)) $((slots - 1))); do echo "insert $i" >"$home/sockets"; done
  sleep 5
  local out=docs/station-$slots-${width}x$height-$language.png
  DISPLAY=$display import -window root "$out"
  echo "station_screenshots: $out"
  stop_all
}

for language in ja en; do
  for screen in 1024x768 1920x1080; do
    for slots in 4 8 16; do
      shot "$slots" "${screen%x*}" "${screen#*x}" "$language"
    done
  done
done
