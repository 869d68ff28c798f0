# klxqv merge: a settings overlay written back in the base's layout.
set(d ${KLXQV_TOOL_DATA})

# Changed texts and attributes, new nested elements and a new root attribute; everything that only
# the base has stays, and the base's declaration and tab layout are kept.
klxqv_tool_test(merge-overlay ARGS merge ${d}/merge-base.xml ${d}/merge-overlay.xml
  EXIT 0 STDOUT_FILE ${d}/merge-expected.xml)
# The overlay from standard input.
klxqv_tool_test(merge-overlay-stdin ARGS merge ${d}/merge-base.xml - STDIN ${d}/merge-overlay.xml
  EXIT 0 STDOUT_FILE ${d}/merge-expected.xml)
# -o writes the file and nothing to standard output. The files are removed first, so that one
# left by an earlier run cannot pass for this one's.
set(out ${CMAKE_CURRENT_BINARY_DIR})
add_test(NAME tool.merge-output-clean
  COMMAND ${CMAKE_COMMAND} -E rm -f ${out}/merge-output.xml ${out}/merge-crlf-output.xml)
set_tests_properties(tool.merge-output-clean PROPERTIES FIXTURES_SETUP merge-output)
klxqv_tool_test(merge-output ARGS merge ${d}/merge-base.xml ${d}/merge-overlay.xml -o merge-output.xml
  EXIT 0 STDOUT_REGEX "^$" OUTPUT_FILE ${out}/merge-output.xml OUTPUT_EXPECTED ${d}/merge-expected.xml)
# The base's byte-order mark, CR LF line ends and space indentation win over the overlay's tabs
# and LF (compared through a file: captured standard output loses the CRs).
klxqv_tool_test(merge-keeps-base-layout ARGS merge ${d}/merge-crlf-base.xml ${d}/merge-crlf-overlay.xml
  -o merge-crlf-output.xml
  EXIT 0 OUTPUT_FILE ${out}/merge-crlf-output.xml OUTPUT_EXPECTED ${d}/merge-crlf-expected.xml)
set_tests_properties(tool.merge-output tool.merge-keeps-base-layout PROPERTIES FIXTURES_REQUIRED merge-output)
# OUT may be BASE itself: BASE is read whole before anything is written.
add_test(NAME tool.merge-in-place-setup
  COMMAND ${CMAKE_COMMAND} -E copy ${d}/merge-base.xml ${out}/merge-in-place.xml)
set_tests_properties(tool.merge-in-place-setup PROPERTIES FIXTURES_SETUP merge-in-place)
klxqv_tool_test(merge-in-place ARGS merge merge-in-place.xml ${d}/merge-overlay.xml -o merge-in-place.xml
  EXIT 0 OUTPUT_FILE ${out}/merge-in-place.xml OUTPUT_EXPECTED ${d}/merge-expected.xml)
set_tests_properties(tool.merge-in-place PROPERTIES FIXTURES_REQUIRED merge-in-place)

# Failures the library reports: exit 1 and nothing on standard output.
klxqv_tool_test(merge-different-roots ARGS merge ${d}/merge-base.xml ${d}/merge-other-root.xml
  EXIT 1 STDOUT_REGEX "^$"
  STDERR_REGEX "klxqv: merge: the root elements differ: <device> in [^\n]*merge-base.xml, <config> in [^\n]*merge-other-root.xml")
klxqv_tool_test(merge-overlay-parse-error ARGS merge ${d}/merge-base.xml ${d}/merge-broken.xml
  EXIT 1 STDOUT_REGEX "^$" STDERR_REGEX "merge-broken.xml:3:11: error 6: Mismatched end tag \\(byte 30\\)")
klxqv_tool_test(merge-base-parse-error ARGS merge ${d}/merge-broken.xml ${d}/merge-overlay.xml
  EXIT 1 STDOUT_REGEX "^$" STDERR_REGEX "merge-broken.xml:3:11: error 6: Mismatched end tag \\(byte 30\\)")

# Usage and file errors: exit 2.
klxqv_tool_test(merge-help ARGS merge --help EXIT 0 STDOUT_REGEX "usage: klxqv merge BASE OVERLAY \\[-o OUT\\]")
klxqv_tool_test(merge-missing-overlay ARGS merge ${d}/merge-base.xml
  EXIT 2 STDERR_REGEX "klxqv: merge: BASE and OVERLAY are required")
klxqv_tool_test(merge-too-many ARGS merge ${d}/merge-base.xml ${d}/merge-overlay.xml extra.xml
  EXIT 2 STDERR_REGEX "klxqv: merge: too many arguments")
klxqv_tool_test(merge-output-without-name ARGS merge ${d}/merge-base.xml ${d}/merge-overlay.xml -o
  EXIT 2 STDERR_REGEX "klxqv: merge: -o needs a file name")
klxqv_tool_test(merge-unknown-option ARGS merge --frobnicate ${d}/merge-base.xml ${d}/merge-overlay.xml
  EXIT 2 STDERR_REGEX "klxqv: merge: unknown option '--frobnicate'")
klxqv_tool_test(merge-no-such-file ARGS merge ${d}/merge-base.xml ${d}/merge-absent.xml
  EXIT 2 STDOUT_REGEX "^$" STDERR_REGEX "klxqv: [^\n]*merge-absent.xml: No such file or directory")
