#!/usr/bin/env bash
# The Debian package as a user's machine gets it: built (tools/package.sh),
# checked (lintian without errors, desktop-file-validate, appstreamcli
# validate), installed with apt, used (the installed qm9cli updates a
# simulated module with the example's test keys, its manual pages and its
# completion are found), then purged, leaving none of its files behind.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

checkers=(lintian desktop-file-utils appstream)
source tools/apt-packages.sh
install_missing_packages package-check "${checkers[@]}"

rm -f dist/qm9update_*.deb
bash tools/package.sh
deb=$(echo dist/qm9update_*.deb)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "package-check: lintian"
lintian --fail-on error "$deb"
dpkg-deb -x "$deb" "$work/root"
echo "package-check: desktop-file-validate, appstreamcli validate"
desktop-file-validate "$work"/root/usr/share/applications/*.desktop
appstreamcli validate --no-net "$work"/root/usr/share/metainfo/*.metainfo.xml

echo "package-check: apt-get install ./$deb"
"${sudo_cmd[@]}" apt-get install -y -qq "./$deb" >/dev/null
version=$(dpkg-deb -f "$deb" Version)
[ "$(/usr/bin/qm9cli --version)" = "qm9cli ${version%-*}" ] || { echo "qm9cli --version: $(/usr/bin/qm9cli --version)"; exit 1; }
# The installed programs from a folder of their own, with the example's test
# keys as tools/main-job.sh supplies them.
keys=$work/keys.conf
cp /usr/share/doc/qm9update/examples/keys.conf.example "$keys"
chmod 600 "$keys"
(cd "$work" && qm9cli update --simulate --keys "$keys" --no-progress)
for page in qm9cli qm9update qm9sim; do man -w "$page"; done
completion=$(bash -c 'source /usr/share/bash-completion/completions/qm9cli
  COMP_WORDS=(qm9cli service rom); COMP_CWORD=2; _qm9cli; echo "${COMPREPLY[*]}"')
[ "$completion" = rom-version ] || { echo "qm9cli service rom<Tab>: '$completion'"; exit 1; }

echo "package-check: apt-get purge qm9update"
files=$(dpkg -L qm9update | while read -r f; do if [ -f "$f" ]; then echo "$f"; fi; done)
"${sudo_cmd[@]}" apt-get purge -y -qq qm9update >/dev/null
left=$(for f in $files; do if [ -e "$f" ]; then echo "$f"; fi; done)
[ -z "$left" ] || { echo "left behind after the purge:"; echo "$left"; exit 1; }
echo "package-check: $(basename "$deb") OK"
