#!/usr/bin/env bash
# merge -o BASE and format -o FILE under a file size limit that the written text exceeds: the
# command fails with a file error, the target is byte for byte as it was, and no temporary file
# is left in its folder. Then, without the limit, a replaced file keeps its mode.
# Usage: write-fails.sh KLXQV WORKDIR
set -u
tool=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir" || exit 1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A base of about 6 KB and an overlay that changes one setting.
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<settings>'
  for i in $(seq 1 200); do echo "	<item$i>value $i</item$i>"; done
  echo '</settings>'
} > "$dir/base.xml"
echo '<settings><item7>seven</item7></settings>' > "$dir/overlay.xml"
cp "$dir/base.xml" "$dir/base.orig"

# Runs the command with writes limited to 1024 bytes (bash counts ulimit -f in KiB).
limited() { (trap '' XFSZ; ulimit -f 1; "$@"); }

check_untouched() {  # NAME STATUS ERRFILE TARGET ORIGINAL
  [[ $2 -eq 2 ]] || fail "$1: exit status $2, expected 2"
  grep -q "not written (File too large); the file is as it was" "$3" || fail "$1: standard error: $(cat "$3")"
  cmp -s "$4" "$5" || fail "$1: $4 changed"
  leftover=$(ls -A "$dir" | grep -v -x -e base.xml -e base.orig -e overlay.xml -e err -e plain.xml -e plain.orig)
  [[ -z $leftover ]] || fail "$1: left behind: $leftover"
}

limited "$tool" merge "$dir/base.xml" "$dir/overlay.xml" -o "$dir/base.xml" 2> "$dir/err"
check_untouched "merge -o BASE" $? "$dir/err" "$dir/base.xml" "$dir/base.orig"

cp "$dir/base.xml" "$dir/plain.xml" && cp "$dir/base.xml" "$dir/plain.orig"
limited "$tool" format --indent=space "$dir/plain.xml" -o "$dir/plain.xml" 2> "$dir/err"
check_untouched "format -o FILE" $? "$dir/err" "$dir/plain.xml" "$dir/plain.orig"

# Without the limit the merge goes through and BASE keeps its mode.
chmod 640 "$dir/base.xml"
"$tool" merge "$dir/base.xml" "$dir/overlay.xml" -o "$dir/base.xml" 2> "$dir/err" || fail "merge without limit: $(cat "$dir/err")"
grep -q '<item7>seven</item7>' "$dir/base.xml" || fail "merge without limit: the overlay is not in BASE"
mode=$(stat -c %a "$dir/base.xml")
[[ $mode == 640 ]] || fail "merge -o BASE: mode $mode, expected 640"

if ((failures)); then exit 1; fi
echo "write-fails: all passed"
