#!/bin/sh
# Runs a Windows program under Wine, in a prefix of the tests' own (made on first use,
# thrown away by `tests/wine_run.sh --stop`), without Wine's debug output and without
# the .NET and HTML helpers that a new prefix would otherwise offer to install.
#   tests/wine_run.sh PROGRAM.exe [ARGUMENT ...]
#   tests/wine_run.sh --stop     ends the prefix's wineserver and removes the prefix
: "${WINEPREFIX:=${TMPDIR:-/tmp}/pathwren-wine-$(id -u)}"
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
if ! command -v wine >/dev/null 2>&1; then
  echo "wine_run.sh: wine is not installed (apt-get install wine64)" >&2
  exit 127
fi
if [ "$1" = "--stop" ]; then
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
  exit 0
fi
# A new prefix is made once, before the first program runs, so that its messages never
# mix with a program's output; tests started side by side wait for it.
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
