#!/usr/bin/env bash
# Runs the commands of a Markdown file's shell blocks the way they are
# written, one after the other in one shell, against the built tree and
# simulated modules; fails with the line that failed.
#
#   bash tools/check-readme.sh [--with-build] [FILE.md ...]   (default: README.md)
#
# A block is checked when its fence is "```sh"; words after it mark it:
#   ```sh                  every command runs and must end with status 0
#   ```sh status=N         every command must end with status N
#   ```sh window           every command opens a window: it runs in an X
#                          session of this script's own (Xvfb + openbox),
#                          must show a window, and is then ended
#   ```sh until-stopped    every command runs until Ctrl+C: it must still be
#                          running after a few seconds, then gets SIGINT and
#                          must end
#   ```sh build            builds the tree (setup, main job, package): run
#                          only with --with-build, as on a fresh clone
#   ```sh skip: REASON     not run (root, a real module, a server...); listed
# Blocks of any other language ("```", "```json") are never run.
#
# Stand-ins, so that the commands run as written on any machine:
#   - the programs: ./build/ is the tree under test (QM9_BUILD_DIR, default
#     build/), and the installed names (qm9cli, qm9update, qm9sim) find it
#     first on PATH;
#   - the ports: /dev/ttyUSB0 and /dev/ttyUSB1 are simulated modules started
#     here; /run/user/1000/qm9sim/qm9sim-12345 (the README's example of a
#     READY line) is the port of the last qm9sim a block started with "&";
#   - the user: HOME, XDG_RUNTIME_DIR and XDG_STATE_HOME are folders of a
#     scratch directory, so keys copied to ~/.config and records spooled
#     under ~/.local stay out of the user's own;
#   - the working folder: a scratch folder that shows the repository's
#     files and folders through links, so that what a command writes there
#     (units.jsonl, ...) goes with it; blocks marked "build" run in the
#     repository itself.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

with_build=0
files=()
for arg in "$@"; do
  case "$arg" in
    --with-build) with_build=1 ;;
    -h|--help) sed -n '2,/^set -uo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) files+=("$arg") ;;
  esac
done
[ "${#files[@]}" -gt 0 ] || files=(README.md)

build_dir=$(cd "${QM9_BUILD_DIR:-build}" 2>/dev/null && pwd) || build_dir=$root/${QM9_BUILD_DIR:-build}
if [ "$with_build" = 0 ]; then
  for program in qm9cli qm9sim; do
    [ -x "$build_dir/$program" ] || { echo "check-readme: $build_dir/$program is missing: build first (bash tools/setup.sh) or pass --with-build" >&2; exit 2; }
  done
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/check-readme.XXXXXX")
mkdir -p "$scratch/home" "$scratch/run" "$scratch/ports" "$scratch/work"
chmod 700 "$scratch/run"
for entry in "$root"/* "$root"/.[!.]*; do
  [ -e "$entry" ] && ln -s "$entry" "$scratch/work/"
done

x_pids=()
cleanup() {
  local pid
  # The stand-in modules (started by the commands' shell, not its jobs).
  while read -r pid; do kill "$pid" 2>/dev/null; done < <(cat "$scratch/stand-ins" 2>/dev/null)
  for pid in "${x_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${x_pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# An X session of our own for the blocks marked "window".
start_x() {
  [ -n "${x_display:-}" ] && return 0
  command -v Xvfb >/dev/null && command -v openbox >/dev/null && command -v xdotool >/dev/null || {
    echo "check-readme: a window block needs Xvfb, openbox and xdotool (apt-get install xvfb openbox xdotool)" >&2
    exit 2
  }
  local fd_file=$scratch/display
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" 2>"$scratch/xvfb.log" &
  x_pids+=($!)
  for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.1; done
  x_display=:$(head -n1 "$fd_file")
  DISPLAY=$x_display openbox >"$scratch/openbox.log" 2>&1 &
  x_pids+=($!)
  sleep 1
}

# The commands, continuation lines joined, one a line: line number, mark,
# the command without its comment, the command as written (separated by
# the unit separator, which no command holds).
extract() {
  awk -v with_build="$with_build" '
    # The command without its trailing comment (a " #" outside quotes).
    function uncommented(text,   i, c, single, double) {
      single = 0; double = 0
      for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (c == "\047" && !double) single = !single
        else if (c == "\"" && !single) double = !double
        else if (c == "#" && !single && !double && i > 1 && substr(text, i - 1, 1) ~ /[ \t]/) {
          text = substr(text, 1, i - 1); break
        }
      }
      sub(/[ \t]+$/, "", text)
      return text
    }
    function flush() {
      if (command != "") printf "%d\037%s\037%s\037%s\n", at, mark, uncommented(command), command
      command = ""
    }
    /^[ \t]*```/ {
      if (!inside) {
        info = $0
        sub(/^[ \t]*```/, "", info)
        if (info ~ /^sh( |$)/) { inside = 1; mark = substr(info, 4); checked = 1 } else { inside = 1; checked = 0 }
        next
      }
      flush(); inside = 0; next
    }
    inside && checked {
      line = $0
      if (command == "") {
        if (line ~ /^[ \t]*(#|$)/) next
        at = NR
      }
      if (line ~ /\\$/) { command = command substr(line, 1, length(line) - 1); next }
      command = command line
      flush()
    }' "$1"
}

# The command as it runs here: the tree under test and the stand-in ports.
stand_ins() {
  local text=$1 tree=./build/ usb0=/dev/ttyUSB0 usb1=/dev/ttyUSB1 ready=/run/user/1000/qm9sim/qm9sim-12345
  text=${text//"$tree"/$build_dir/}
  text=${text//"$usb0"/$scratch/ports/ttyUSB0}
  text=${text//"$usb1"/$scratch/ports/ttyUSB1}
  text=${text//"$ready"/\$__ready}
  printf '%s' "$text"
}

# The script every file's commands run in, one shell for all of them.
make_script() {
  local file=$1 line mark command script=$scratch/run.sh
  cat >"$script" <<'EOF'
set -o pipefail
__ready=
# Whatever the file left running in the background ends with it.
__stop_jobs() {
  local job
  for job in $(jobs -p); do kill "$job" 2>/dev/null; done
  wait
}
trap __stop_jobs EXIT
__fail() {
  echo "check-readme: $__file:$__at: $1: $__text" >&2
  exit 1
}
__run() {  # status LINE TEXT: the next command's line
  __want=$1 __at=$2 __text=$3
  echo "check-readme: $__file:$__at: $__text" >&2
}
# Two simulated modules in place of /dev/ttyUSB0 and /dev/ttyUSB1, once the
# tree is built. Started from a subshell that ends at once, so that they
# are none of this shell's jobs: the file's "kill %1" means its own.
__stand_ins() {
  [ -e "$__scratch/stand-ins" ] && return 0
  local port
  for port in ttyUSB0 ttyUSB1; do
    ( "$__build_dir/qm9sim" --link "$__scratch/ports/$port" >"$__scratch/$port.out" 2>&1 &
      echo $! >>"$__scratch/stand-ins" )
    for _ in $(seq 100); do grep -q '^READY' "$__scratch/$port.out" && break; sleep 0.1; done
    grep -q '^READY' "$__scratch/$port.out" || { cat "$__scratch/$port.out" >&2; __fail "the module standing in for /dev/$port did not start"; }
  done
}
__check() {  # the status the command ended with
  [ "$1" = "$__want" ] || __fail "ended with status $1, not $__want"
}
__background() {  # PID: a command started with "&" must be running
  local out=$__scratch/background-$__at.out
  for _ in $(seq 50); do
    grep -q '^READY' "$out" 2>/dev/null && break
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null || { cat "$out" >&2; __fail "ended at once"; }
  local ready
  ready=$(sed -n 's/^READY \(.*\)$/\1/p' "$out" | head -n1)
  [ -n "$ready" ] && __ready=$ready
  return 0
}
__window() {  # PID: a window shows, then the program is ended
  local shown=
  for _ in $(seq 200); do
    kill -0 "$1" 2>/dev/null || break
    shown=$(DISPLAY=$__display xdotool search --onlyvisible --name '.' 2>/dev/null | head -n1)
    [ -n "$shown" ] && break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null || __fail "ended before showing a window"
  [ -n "$shown" ] || __fail "showed no window within 20 s"
  kill -TERM "$1"
  wait "$1" 2>/dev/null
  return 0
}
__until_stopped() {  # PID: runs until Ctrl+C, then ends
  sleep 3
  kill -0 "$1" 2>/dev/null || { wait "$1"; __fail "ended by itself with status $?"; }
  kill -INT "$1"
  for _ in $(seq 300); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$1" 2>/dev/null && { kill -KILL "$1"; __fail "did not end after Ctrl+C"; }
  wait "$1" 2>/dev/null
  return 0
}
EOF
  {
    printf '__file=%q __scratch=%q __display=%q __build_dir=%q\n' "$file" "$scratch" "${x_display:-}" "$build_dir"
    while IFS=$'\037' read -r line mark command text; do
      local want=0 run
      text=${text#"${text%%[![:space:]]*}"}
      run=$(stand_ins "$command")
      case "$mark" in
        skip:*) printf 'echo %q >&2\n' "check-readme: $file:$line: skipped (${mark#skip: }): $text"; continue ;;
        build) if [ "$with_build" = 0 ]; then
                 printf 'echo %q >&2\n' "check-readme: $file:$line: skipped (builds the tree; --with-build runs it): $text"
                 continue
               fi ;;
        status=*) want=${mark#status=} ;;
      esac
      printf '__run %q %q %q\n' "$want" "$line" "$text"
      [ "$mark" = build ] || printf '__stand_ins\n'
      case "$mark" in
        window)
          printf '( export DISPLAY=$__display; exec %s ) >"$__scratch/window-%s.out" 2>&1 &\n__window $!\n' "$run" "$line" ;;
        until-stopped)
          printf '( exec %s ) </dev/null >"$__scratch/stopped-%s.out" 2>&1 &\n__until_stopped $!\n' "$run" "$line" ;;
        build)
          printf '( cd %q && %s )\n__check $?\n' "$root" "$run" ;;
        *)
          if [[ "$run" =~ ^(.*[^&])\&[[:space:]]*(#.*)?$ ]]; then
            printf '%s >"$__scratch/background-%s.out" 2>&1 &\n__background $!\n' "${BASH_REMATCH[1]}" "$line"
          else
            printf '%s\n__check $?\n' "$run"
          fi ;;
      esac
    done < <(extract "$file")
  } >>"$script"
  printf '%s' "$script"
}

status=0
for file in "${files[@]}"; do
  [ -f "$file" ] || { echo "check-readme: no file $file" >&2; exit 2; }
  if extract "$file" | cut -d$'\037' -f2 | grep -qx window; then start_x; fi
  script=$(make_script "$file")
  (
    export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run XDG_STATE_HOME=$scratch/home/.local/state
    export PATH=$build_dir:$PATH
    unset XDG_CONFIG_HOME QT_QPA_PLATFORM
    cd "$scratch/work"
    bash "$script" </dev/null
  ) >"$scratch/output.log" 2> >(tee -a "$scratch/output.log" | grep --line-buffered '^check-readme:' >&2)
  result=$?
  if [ "$result" != 0 ]; then
    echo "check-readme: $file failed; the commands' last output:" >&2
    grep -v '^check-readme:' "$scratch/output.log" | tail -n 25 >&2
    status=1
  fi
done
[ "$status" = 0 ] && echo "check-readme: every command ran as written"
exit "$status"
