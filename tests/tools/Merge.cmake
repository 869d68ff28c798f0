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
klxqv_tool_test(merge-help ARGS merge --help EXIT 0
  STDOUT_REGEX "usage: klxqv merge \\[--force\\] BASE OVERLAY \\[-o OUT\\].*warning: comment not kept.*3 OUT exists")
klxqv_tool_test(merge-missing-overlay ARGS merge ${d}/merge-base.xml
  EXIT 2 STDERR_REGEX "klxqv: merge: BASE and OVERLAY are required")
klxqv_tool_test(merge-too-many ARGS merge ${d}/merge-base.xml ${d}/merge-overlay.xml extra.xml
  EXIT 2 STDERR_REGEX "klxqv: merge: too many arguments")
klxqv_tool_test(merge-output-without-name ARGS merge ${d}/merge-base.xml ${d}/merge-overlay.xml -o
  EXIT 2 STDERR_REGEX "^klxqv: merge: option '-o' needs a value \\(a file name\\) \\(try 'klxqv merge --help'\\)\n$")
klxqv_tool_test(merge-output-empty-name ARGS merge ${d}/merge-base.xml ${d}/merge-overlay.xml --output=
  EXIT 2 STDERR_REGEX "klxqv: merge: -o needs a file name")
klxqv_tool_test(merge-unknown-option ARGS merge --frobnicate ${d}/merge-base.xml ${d}/merge-overlay.xml
  EXIT 2 STDERR_REGEX "klxqv: merge: unknown option '--frobnicate'")
klxqv_tool_test(merge-no-such-file ARGS merge ${d}/merge-base.xml ${d}/merge-absent.xml
  EXIT 2 STDOUT_REGEX "^$" STDERR_REGEX "klxqv: [^\n]*merge-absent.xml: No such file or directory")

# What the written document does not keep, of BASE and of OVERLAY, each file with its own
# warnings; standard output gets the document all the same.
set(merge_dir ${CMAKE_CURRENT_BINARY_DIR}/merge)
file(MAKE_DIRECTORY ${merge_dir})
file(WRITE ${merge_dir}/overlay-comment.xml "<device>\n<!-- new name -->\n<network><hostname>b</hostname></network></device>")
klxqv_tool_test(merge-warnings ARGS merge ${d}/merge-commented-base.xml merge/overlay-comment.xml EXIT 0
  STDOUT_REGEX "<hostname>b</hostname>"
  STDERR_REGEX "^[^\n]*merge-commented-base\\.xml:2:1: warning: comment not kept \\(and 3 more\\)\nmerge/overlay-comment\\.xml:2:1: warning: comment not kept\n$")
# The merge itself can leave text out: an overlay's text for a base element with children does
# not replace the base's (the element keeps its own); the warning names the overlay's element.
file(WRITE ${merge_dir}/parent-base.xml "<r>\n\t<a>\n\t\t<b/>\n\t</a>\n</r>\n")
file(WRITE ${merge_dir}/text-overlay.xml "<r><a>text</a></r>")
klxqv_tool_test(merge-text-beside-children ARGS merge merge/parent-base.xml merge/text-overlay.xml EXIT 0
  STDOUT_REGEX "<a>\n\t\t<b/>\n\t</a>"
  STDERR_REGEX "^merge/text-overlay\\.xml:1:4: warning: text beside child elements not kept\n$")
# An overlay element with children and no text empties the base's text, as documented: nothing
# is reported.
file(WRITE ${merge_dir}/text-base.xml "<r><a>text</a></r>")
file(WRITE ${merge_dir}/child-overlay.xml "<r><a><b/></a></r>")
klxqv_tool_test(merge-children-replace-text ARGS merge merge/text-base.xml merge/child-overlay.xml EXIT 0
  STDOUT_REGEX "<r><a><b/></a></r>$" STDERR_REGEX "^$")
