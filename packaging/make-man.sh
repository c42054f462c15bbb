#!/usr/bin/env bash
# Writes a program's manual page from its own --help (help2man), compressed
# as Debian wants it (gzip -9n):
#   make-man.sh PROGRAM VERSION "NAME LINE" OUTPUT.1.gz [--commands]
# With --commands the page also gets a section per command, from
# `PROGRAM COMMAND --help` for every command its --help lists.
set -euo pipefail
program=$1 version=$2 name=$3 output=$4 commands=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export COLUMNS=80 QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8

# Text as a roff block shown as it is: escapes, lines that start with a
# control character, and minus signs.
roff_block() {
  echo ".nf"
  sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/" -e 's/-/\\-/g'
  echo ".fi"
}

include=()
# Sections of the program's own (FILES, ENVIRONMENT, SEE ALSO), where it has them.
sections="$(dirname "$0")/$(basename "$program").h2m"
[ -f "$sections" ] && include+=(--include="$sections")
if [ "$commands" = --commands ]; then
  include+=(--include="$work/include.h2m")
  {
    echo "[COMMANDS]"
    "$program" --help | awk '/^Commands:/ { listed = 1; next } listed && /^  [a-z]/ { print $1 } listed && /^$/ { exit }' |
      while read -r command; do
        # "help" only shows the other commands' help: the page has them all.
        [ "$command" = help ] && continue
        echo ".SS $command"
        "$program" "$command" --help </dev/null | roff_block
      done
  } >"$work/include.h2m"
fi
help2man --no-info --no-discard-stderr --section=1 --source="QM9 Update $version" --manual="User Commands" \
  --version-string="$version" --name="$name" "${include[@]}" --output="$work/page.1" "$program"
gzip -9n <"$work/page.1" >"$output"
