#!/usr/bin/env bash
# The main job from a shell: the klxqv tool on the sample files of this folder, the sample
# requests against the device store of the stand-in service, the toolkit from C++ (cpp/), and
# the same operations from Java when the jar was built.
# Usage: bash examples/run.sh [BUILD_DIR]   (default: build; build it with --target examples)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[[ -d "${1:-build}" ]] || { echo "run.sh: build folder '${1:-build}' not found; build first" >&2; exit 2; }
build="$(cd "${1:-build}" && pwd)"
klxqv="$build/tools/klxqv"
example="$build/examples/cpp/klxqv_example"
for program in "$klxqv" "$example"; do
  [[ -x "$program" ]] || { echo "run.sh: $program not found; build first (cmake --build $build --target examples)" >&2; exit 2; }
done

show() { printf '\n$ klxqv %s\n' "$*"; "$klxqv" "$@"; }

echo "== Documents: check, format, select"
shopt -s nullglob
for f in "$here"/xml/*.xml "$here"/select/*.xml "$here"/merge/*.xml; do
  show check "$f" && echo "(well-formed)"
done
show format --indent=space --newline=lf "$here/select/catalog.xml"
show select '//book[@lang="en"]' "$here/select/catalog.xml"
show select --count '//book' "$here/select/catalog.xml"
show select --xml '//book/title' "$here/select/catalog.xml"

echo
echo "== Settings overlay: merge"
show merge "$here/merge/base.xml" "$here/merge/overlay.xml"

echo
echo "== Requests against the device store"
bash "$here/requests/run.sh" "$build"

echo
echo "== The toolkit from C++: parse, walk, select, edit, merge, write"
printf '\n$ klxqv_example xml/devices.xml cpp/devices-overlay.xml\n'
(cd "$here" && "$example" xml/devices.xml cpp/devices-overlay.xml)

if [[ -f "$build/java/KLXQVApi.jar" ]] && command -v javac >/dev/null; then
  echo
  echo "== The same operations from Java"
  bash "$here/java/run.sh" "$build"
fi
