#!/bin/sh
# Runs a Windows program under Wine for CTest: a console-only, quiet Wine with its own prefix,
# created on first use. The program's exit status is passed through.
: "${WINEPREFIX:=${XDG_CACHE_HOME:-$HOME/.cache}/klxqv-wine}"
: "${WINEDEBUG:=-all}"
# No Mono or Gecko installers and no windows: the tests need neither.
: "${WINEDLLOVERRIDES:=mscoree,mshtml,winemenubuilder.exe=d}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Parallel tests must not build the prefix twice: the first one does it under a lock.
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot --init >/dev/null 2>&1 || true
      wineserver -w 2>/dev/null || true
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
