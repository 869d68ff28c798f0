#!/usr/bin/env bash
# Compiles the Java example against the built KLXQVApi.jar and runs it with the built library,
# against the device store of the stand-in service.
# Usage: bash examples/java/run.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build}" 2>/dev/null && pwd)" || { echo "run.sh: no build folder ${1:-build}; build first" >&2; exit 2; }
jar="$build/java/KLXQVApi.jar"
[[ -f "$jar" ]] || { echo "run.sh: $jar not found; build first (a JDK is needed)" >&2; exit 2; }
command -v javac >/dev/null && command -v java >/dev/null || { echo "run.sh: javac and java are needed (a JDK)" >&2; exit 2; }
[[ -f "$build/api/libKLXQVApi.so" ]] || { echo "run.sh: $build/api/libKLXQVApi.so not found; build first" >&2; exit 2; }

classes="$(mktemp -d)"
trap 'rm -rf "$classes"' EXIT
javac -cp "$jar" -d "$classes" "$here/KLXQVApiExample.java"

# The store starts empty in memory, so the example shows the same answers on every run.
unset QVAPI_STORE
# A UTF-8 locale unless the caller chose one: the library converts texts in the process's locale.
export LC_ALL="${LC_ALL:-C.UTF-8}"
java -Djava.library.path="$build/api:$build/qvapi" -cp "$jar:$classes" KLXQVApiExample "$here/settings.xml"
