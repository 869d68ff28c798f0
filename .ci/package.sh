#!/usr/bin/env bash
# The package as a new user meets it, on Linux:
#   1. the README's main command on a machine without GoogleTest (simulated: CMake is told not to
#      find it), which builds only what the main job needs, and the main job itself;
#   2. that build installed into a temporary prefix, and the installed tool run from there;
#   3. projects of other people against the installed package: with find_package(KLXQVApi), with
#      pkg-config (C++ and C), and the Java example against the installed jar;
#   4. a project that adds the sources with add_subdirectory;
#   5. the API reference, with Doxygen's warnings as errors.
# Usage: bash .ci/package.sh   (from .ci/run; KLXQV_JOBS limits the jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
jobs=${KLXQV_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=build-main
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
# Nothing of a build folder may be found through the environment: only RUNPATHs and the
# package files lead to the libraries.
unset LD_LIBRARY_PATH QVAPI_STORE
export LC_ALL=C.UTF-8

fail() { echo "package.sh: $*" >&2; exit 1; }
step() { printf '\n== %s\n' "$*"; }

step "README main command without GoogleTest"
cmake -S . -B "$build" -DKLXQV_WERROR=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE
cmake --build "$build" -j"$jobs" --target examples
bash examples/run.sh "$build" >"$work/main-job.log" 2>&1 || { cat "$work/main-job.log"; fail "the main job failed"; }
echo "main job: $(wc -l <"$work/main-job.log") lines of output"
[[ -z "$(find "$build/tests" -type f -name '*_tests' 2>/dev/null)" ]] || fail "the main command built test programs"
# Such a build has no test suites, and its test run says so instead of passing.
ctest --test-dir "$build" -N -R '^googletest-missing$' | grep -q 'Total Tests: 1' ||
  fail "a build without GoogleTest does not report it in its test run"

step "Install into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in include/klxqv/xml/XmlDocument.h include/klxqv/xml/tree/XmlCursor.h include/klxqv/xml/xpath/XPathQuery.h \
            include/klxqv/Version.h include/klxqv/api/KLXQVApi.h include/klxqv/qvapi/QVAPI.h \
            lib/libklxqvxml.a lib/libKLXQVApi.so.1 lib/libQVAPI.so.1 bin/klxqv share/java/KLXQVApi.jar \
            lib/cmake/KLXQVApi/KLXQVApiConfig.cmake lib/cmake/KLXQVApi/KLXQVApiConfigVersion.cmake \
            lib/pkgconfig/klxqvapi.pc lib/pkgconfig/klxqvxml.pc; do
  [[ -e "$prefix/$file" ]] || fail "not installed: $file"
done
for library in KLXQVApi QVAPI; do
  readelf -d "$prefix/lib/lib$library.so" | grep -q "SONAME.*\[lib$library\.so\.1\]" || fail "lib$library.so: no SONAME lib$library.so.1"
done
readelf -d "$prefix/bin/klxqv" | grep -q 'RUNPATH.*\[\$ORIGIN/\.\./lib\]' || fail "klxqv: RUNPATH is not \$ORIGIN/../lib"
readelf -d "$prefix/lib/libKLXQVApi.so" | grep -q 'RUNPATH.*\[\$ORIGIN\]' || fail "libKLXQVApi.so: RUNPATH is not \$ORIGIN"
version=$(sed -n 's/^#define KLXQV_VERSION_STRING "\(.*\)"$/\1/p' "$prefix/include/klxqv/Version.h")
[[ -n "$version" ]] || fail "no KLXQV_VERSION_STRING in the installed klxqv/Version.h"
echo "installed KLXQVApi $version"

step "The installed klxqv"
"$prefix/bin/klxqv" check examples/xml/devices.xml
echo '<device><name/></device>' | "$prefix/bin/klxqv" get - || fail "installed klxqv get"
if "$prefix/bin/klxqv" --version >"$work/version.out" 2>"$work/version.err"; then
  cat "$work/version.out"
  grep -qF "$version" "$work/version.out" || fail "klxqv --version does not say $version"
else
  cat "$work/version.err" >&2
  fail "klxqv --version failed"
fi

step "A project with find_package(KLXQVApi)"
cmake -S tests/package/find-package -B "$work/find-package" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" -DCMAKE_BUILD_TYPE=Release
cmake --build "$work/find-package" -j"$jobs"
ctest --test-dir "$work/find-package" --output-on-failure

step "A project with pkg-config"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
pkg-config --exact-version="$version" klxqvapi klxqvxml || fail "pkg-config: not version $version"
libdir=$(pkg-config --variable=libdir klxqvapi)
# shellcheck disable=SC2046 # the flags are words
c++ -std=c++17 -Wall -Wextra -Werror $(pkg-config --cflags klxqvxml klxqvapi) tests/package/Consumer.cpp \
    -o "$work/pkg-config-consumer" $(pkg-config --libs klxqvxml klxqvapi) -Wl,-rpath,"$libdir"
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror $(pkg-config --cflags klxqvapi) tests/package/Consumer.c \
   -o "$work/pkg-config-c-consumer" $(pkg-config --libs klxqvapi) -Wl,-rpath,"$libdir"
"$work/pkg-config-consumer" "$version"
"$work/pkg-config-c-consumer"

if command -v javac >/dev/null && command -v java >/dev/null; then
  step "The Java example against the installed jar"
  javac -cp "$prefix/share/java/KLXQVApi.jar" -d "$work/classes" examples/java/KLXQVApiExample.java
  # Only java.library.path: libKLXQVApi finds libQVAPI through its RUNPATH.
  java -Djava.library.path="$prefix/lib" -cp "$prefix/share/java/KLXQVApi.jar:$work/classes" \
       KLXQVApiExample examples/java/settings.xml >"$work/java.log" || { cat "$work/java.log"; fail "the Java example"; }
  tail -1 "$work/java.log"
fi

step "A project with add_subdirectory"
cmake -S tests/package/subdirectory -B "$work/subdirectory" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror"
start=$SECONDS
cmake --build "$work/subdirectory" -j"$jobs" --target consumer
echo "the guest build took $((SECONDS - start)) s"
ctest --test-dir "$work/subdirectory" --output-on-failure

step "API reference (warnings as errors)"
cmake --build "$build" --target docs
[[ -f "$build/docs/html/index.html" ]] || fail "no $build/docs/html/index.html"
echo "package.sh: passed"
