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

# Under a lock, so that parallel tests do this once: create the prefix on first use, and start
# the session this run shares. A wineserver, and the services (services.exe, winedevice.exe ...)
# that Wine starts with its first program, inherit that program's output pipes and stay for the
# session's life; CTest would wait for them to close the pipes. So the server is started here
# apart from every pipe and held for 30 seconds after its last client, and when it is new,
# wineboot starts the services apart from them too. The lock's descriptor is not handed on.
mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
    wineserver -w </dev/null >/dev/null 2>&1 9>&- || true
  fi
  # Exit status 0: a new server (one already running makes this one exit with 2).
  if wineserver -p30 </dev/null >/dev/null 2>&1 9>&-; then
    wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
