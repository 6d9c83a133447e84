#!/usr/bin/env bash
# The Debian package installs with dpkg -i, its program, man page and completion work,
# and dpkg -r removes every file it put in place. Run as root by CI on a machine where
# pathwren is not installed; the machine is left as it was, also on failure.
# Usage: package_check.sh BUILD_DIR
set -euo pipefail
build=$1
if [ "$(id -u)" != 0 ]; then echo "skipped: dpkg -i needs root"; exit 0; fi
if dpkg -s pathwren >/dev/null 2>&1 || [ -e /usr/bin/pathwren ]; then
  echo "skipped: pathwren is already installed on this machine"; exit 0
fi
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/pathwren_*.deb | head -n 1)
cleanup() { dpkg -r pathwren >/dev/null 2>&1 || true; }
trap cleanup EXIT
dpkg -i "$deb" >/dev/null
files=$(dpkg -L pathwren)
tree=$(mktemp -d)
trap 'cleanup; rm -rf "$tree"' EXIT
mkdir "$tree/sub" && : >"$tree/sub/a.txt"
out=$(cd "$tree" && PATHWREN_DRIVE_C="$tree" /usr/bin/pathwren -name '*.txt' 2>/dev/null)
[ "$out" = 'c:\sub\a.txt' ] || { echo "FAIL installed program printed: $out"; exit 1; }
[ -z "$(man -l /usr/share/man/man1/pathwren.1 2>&1 >/dev/null)" ] ||
  { echo "FAIL man page warnings"; exit 1; }
bash --norc -c 'source /usr/share/bash-completion/completions/pathwren && complete -p pathwren' |
  grep -q _pathwren || { echo "FAIL bash completion does not load"; exit 1; }
# zsh and fish find the completion where they look for those of packages.
if command -v zsh >/dev/null; then
  zsh -fc 'autoload -Uz compinit && compinit -u -D && (( $+_comps[pathwren] ))' ||
    { echo "FAIL zsh completion does not load"; exit 1; }
fi
if command -v fish >/dev/null; then
  [ "$(HOME="$tree" XDG_CONFIG_HOME="$tree" fish -c 'complete -C "pathwren -na"')" = "-name" ] ||
    { echo "FAIL fish completion does not load"; exit 1; }
fi
dpkg -r pathwren >/dev/null
for f in $files; do
  if [ -f "$f" ]; then echo "FAIL left after dpkg -r: $f"; exit 1; fi
done
echo "package: installs, runs, removes cleanly"
