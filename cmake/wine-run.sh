#!/bin/sh
# Runs a Windows program under Wine for CTest: a console-only, quiet Wine with its own prefix,
# created on first use. The program's exit status is passed through.
#
# The prefix is $WINEPREFIX when set, else "wine-prefix" in the build folder that the test runs in
# (CTest starts every test inside its build folder), so that a build never touches ~/.wine.
if [ -z "${WINEPREFIX:-}" ]; then
  dir=$(pwd)
  while [ "$dir" != "/" ] && [ ! -f "$dir/CMakeCache.txt" ]; do
    dir=$(dirname "$dir")
  done
  if [ -f "$dir/CMakeCache.txt" ]; then
    WINEPREFIX="$dir/wine-prefix"
  else
    WINEPREFIX="${XDG_CACHE_HOME:-$HOME/.cache}/klxqv-wine"
  fi
fi
: "${WINEDEBUG:=-all}"
# No Mono or Gecko installers and no menu entries: the tests need none of them.
: "${WINEDLLOVERRIDES:=mscoree,mshtml,winemenubuilder.exe=d}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
# Never a window: without a display Wine stays on the console.
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Parallel tests must not build the prefix twice: the first one does it under a lock.
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot --init </dev/null >/dev/null 2>&1 || true
      wineserver -w </dev/null >/dev/null 2>&1 || true
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# One wineserver for a whole test run, started apart from the test's output pipes: a server that
# wine starts itself inherits them and holds them open after the program ended. It stays for 30
# seconds after its last client; when one is already running this one just exits.
wineserver -p30 </dev/null >/dev/null 2>&1 || true
exec wine "$@"
