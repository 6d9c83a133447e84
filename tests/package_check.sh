#!/usr/bin/env bash
# The Debian package: lintian finds no error, warning or missing hardening in it; it
# installs with dpkg -i, its program, man page and completion work, and dpkg -r
# removes every file it put in place. Run as root by CI on a machine where pathwren is
# not installed; the machine is left as it was, also on failure.
# Usage: package_check.sh BUILD_DIR
set -euo pipefail
build=$1
rm -f "$build"/pathwren_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/pathwren_*.deb | head -n 1)
if command -v lintian >/dev/null; then
  # Hardening is told at the level of information, so it is looked for by name.
  if ! report=$(lintian --display-info --fail-on error,warning "$deb" 2>/dev/null) ||
    grep -q 'hardening-' <<<"$report"; then
    echo "FAIL lintian:"
    echo "$report"
    exit 1
  fi
  echo "lintian: no error, warning or missing hardening"
else
  echo "skipped: lintian is not installed (Debian: apt-get install lintian)"
fi
if [ "$(id -u)" != 0 ]; then echo "skipped: dpkg -i needs root"; exit 0; fi
if dpkg -s pathwren >/dev/null 2>&1 || [ -e /usr/bin/pathwren ]; then
  echo "skipped: pathwren is already installed on this machine"; exit 0
fi
cleanup() { dpkg -r pathwren >/dev/null 2>&1 || true; }
trap cleanup EXIT
dpkg -i "$deb" >/dev/null
files=$(dpkg -L pathwren)
tree=$(mktemp -d)
trap 'cleanup; rm -rf "$tree"' EXIT
mkdir "$tree/sub" && : >"$tree/sub/a.txt"
out=$(cd "$tree" && PATHWREN_DRIVE_C="$tree" /usr/bin/pathwren -name '*.txt' 2>/dev/null)
[ "$out" = 'c:\sub\a.txt' ] || { echo "FAIL installed program printed: $out"; exit 1; }
page=$(MANWIDTH=80 man -l /usr/share/man/man1/pathwren.1.gz 2>"$tree/man.err" || true)
[ ! -s "$tree/man.err" ] && grep -q 'EXIT STATUS' <<<"$page" ||
  { echo "FAIL man page:"; cat "$tree/man.err"; exit 1; }
bash --norc -c 'source /usr/share/bash-completion/completions/pathwren && complete -p pathwren' |
  grep -q _pathwren || { echo "FAIL bash completion does not load"; exit 1; }
# zsh and fish find the completion where they look for those of packages (fish gives each
# keyword with its words after a tab).
if command -v zsh >/dev/null; then
  zsh -fc 'autoload -Uz compinit && compinit -u -D && (( $+_comps[pathwren] ))' ||
    { echo "FAIL zsh completion does not load"; exit 1; }
fi
if command -v fish >/dev/null; then
  [ "$(HOME="$tree" XDG_CONFIG_HOME="$tree" fish -c 'complete -C "pathwren -na"' | cut -f1)" = "-name" ] ||
    { echo "FAIL fish completion does not load"; exit 1; }
fi
dpkg -r pathwren >/dev/null
for f in $files; do
  if [ -f "$f" ]; then echo "FAIL left after dpkg -r: $f"; exit 1; fi
done
echo "package: installs, runs, removes cleanly"
