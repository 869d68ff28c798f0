#!/usr/bin/env bash
# The 32-bit Windows build on a Debian machine: installs the mingw-w64 cross-compiler, Wine and
# the GoogleTest sources when missing, cross-builds KLXQVApi.dll, QVAPI.dll, klxqv.exe and the
# test programs into build-win32, and runs the whole suite there under Wine through CTest.
# Needs root for apt-get on a fresh machine; nothing interactive, no display.
set -euo pipefail
cd "$(dirname "$0")/.."

export DEBIAN_FRONTEND=noninteractive
jobs=${KLXQV_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=build-win32

# A mirror that fails for a moment must not fail the run: each apt-get step is tried three times.
retry() {
  local attempt
  for attempt in 1 2 3; do
    "$@" && return 0
    echo "attempt $attempt of: $* failed" >&2
    sleep 10
  done
  return 1
}

# wine32 is an i386 package.
update=false
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  update=true
fi
# The host JDK's jni.h compiles the Java native methods into the DLL.
packages=(cmake make g++-mingw-w64-i686 wine wine32:i386 googletest default-jdk-headless)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  retry apt-get update -qq
  retry apt-get install -y -qq "${missing[@]}"
elif $update; then
  retry apt-get update -qq
fi

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake -DKLXQV_BUILD_BENCH=OFF -DKLXQV_WERROR=ON
cmake --build "$build" -j"$jobs"

# Without Java the DLL links against its export table less the JNI names, and exports exactly
# the seven operations.
cmake -S . -B "$build-nojava" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake -DKLXQV_BUILD_BENCH=OFF \
      -DKLXQV_BUILD_JAVA=OFF -DKLXQV_WERROR=ON
cmake --build "$build-nojava" -j"$jobs" --target KLXQVApi
ctest --test-dir "$build-nojava" --output-on-failure -R '^windows\.exports$'

# A Wine prefix of the build's own (cmake/wine-run.sh, which runs every test, uses the same),
# quiet, without Mono, Gecko or windows. It is created once here, before the tests start.
export WINEPREFIX="$PWD/$build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "creating the Wine prefix $WINEPREFIX"
  timeout 600 wineboot -i </dev/null >/dev/null 2>&1 || true
  timeout 120 wineserver -w </dev/null >/dev/null 2>&1 || true
fi
[[ -f "$WINEPREFIX/system.reg" ]] || { echo "wineboot did not create $WINEPREFIX" >&2; exit 1; }

# One Wine session for the whole run, its server and services started apart from the tests'
# output pipes (see cmake/wine-run.sh); stopped after the tests.
wineserver -p </dev/null >/dev/null 2>&1 || true
timeout 300 wineboot </dev/null >/dev/null 2>&1 || true

status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300 || status=$?
# Stop the wineserver of this prefix, so that nothing of the run stays behind.
wineserver -k </dev/null >/dev/null 2>&1 || true
exit $status
