#!/usr/bin/env bash
# The sample requests against the device store of the stand-in service, in a row: a Set, a Get,
# a configuration file, then the whole store through the wide-character form. Each answer goes
# to standard output, each status to standard error.
# Usage: bash examples/requests/run.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[[ -d "${1:-build}" ]] || { echo "run.sh: build folder '${1:-build}' not found; build first" >&2; exit 2; }
build="$(cd "${1:-build}" && pwd)"
klxqv="$build/tools/klxqv"
[[ -x "$klxqv" ]] || { echo "run.sh: $klxqv not found; build first" >&2; exit 2; }

# A store of its own for this run, removed afterwards.
store_dir="$(mktemp -d)"
trap 'rm -rf "$store_dir"' EXIT
export QVAPI_STORE="$store_dir/store.xml"

cd "$here"
show() { printf '\n$ klxqv %s\n' "$*"; "$klxqv" "$@" 2>&1; }

show set set.xml
show get get.xml
show config config.xml /
printf '\n$ echo "<device/>" | klxqv get --wide -\n'
echo "<device/>" | "$klxqv" get --wide - 2>&1

printf '\n# The store file (%s) after these requests:\n' "\$QVAPI_STORE"
cat "$QVAPI_STORE"

printf '\n# A request that is not well-formed is refused before the service is reached:\n'
printf '\n$ echo "<device>" | klxqv get -\n'
echo "<device>" | "$klxqv" get - 2>&1 || echo "(exit status $?)"
