# Files that format -o and merge -o write: a file is replaced whole and only after the whole text
# was written; an existing file is not replaced with a text that lost something (exit status 3)
# unless --force is given.
set(d ${KLXQV_TOOL_DATA})
set(out ${CMAKE_CURRENT_BINARY_DIR}/output)
set(refusal "klxqv: (format|merge): [^\n]* not replaced: the output would not keep what the warnings above name \\(--force replaces it all the same\\)\n$")

# output_test(NAME SEED|- ARGS ... EXIT n EXPECTED f [STDERR re]): output/NAME.xml is first a copy
# of data/SEED (or absent for "-"); after the command it holds exactly data/EXPECTED.
function(output_test name seed)
  cmake_parse_arguments(O "" "EXIT;EXPECTED;STDERR" "ARGS" ${ARGN})
  if(seed STREQUAL "-")
    add_test(NAME tool.output.${name}-setup COMMAND ${CMAKE_COMMAND} -E rm -f ${out}/${name}.xml)
  else()
    add_test(NAME tool.output.${name}-setup COMMAND ${CMAKE_COMMAND} -E copy ${d}/${seed} ${out}/${name}.xml)
  endif()
  set_tests_properties(tool.output.${name}-setup PROPERTIES FIXTURES_SETUP output-${name})
  if(NOT DEFINED O_STDERR)
    set(O_STDERR "^$")
  endif()
  string(REPLACE "OUT" "output/${name}.xml" args "${O_ARGS}")
  klxqv_tool_test(output.${name} ARGS ${args} EXIT ${O_EXIT} STDOUT_REGEX "^$" STDERR_REGEX "${O_STDERR}"
    OUTPUT_FILE ${out}/${name}.xml OUTPUT_EXPECTED ${d}/${O_EXPECTED})
  set_tests_properties(tool.output.${name} PROPERTIES FIXTURES_REQUIRED output-${name})
endfunction()
file(MAKE_DIRECTORY ${out})

set(comments "merge-commented-base\\.xml:2:1: warning: comment not kept \\(and 3 more\\)\n")
# merge -o BASE of a file with comments: refused and untouched, replaced with --force.
output_test(merge-refused merge-commented-base.xml ARGS merge OUT ${d}/merge-overlay.xml -o OUT
  EXIT 3 EXPECTED merge-commented-base.xml STDERR "^[^\n]*output/merge-refused\\.xml:2:1: warning: comment not kept \\(and 3 more\\)\n${refusal}")
output_test(merge-forced merge-commented-base.xml ARGS merge --force OUT ${d}/merge-overlay.xml --output=OUT
  EXIT 0 EXPECTED merge-expected.xml STDERR "^[^\n]*output/merge-forced\\.xml:2:1: warning: comment not kept \\(and 3 more\\)\n$")
# A new file is written whatever the warnings say: nothing that was there is lost.
output_test(merge-new - ARGS merge ${d}/merge-commented-base.xml ${d}/merge-overlay.xml -o OUT
  EXIT 0 EXPECTED merge-expected.xml STDERR "^[^\n]*${comments}$")

# format -o: a new file, the source itself, an existing file refused, and forced.
output_test(format-new - ARGS format --output OUT ${d}/format-example.xml EXIT 0 EXPECTED format-expected-tabs-lf.xml)
output_test(format-in-place format-example.xml ARGS format OUT -o OUT EXIT 0 EXPECTED format-expected-tabs-lf.xml)
output_test(format-refused format-example.xml ARGS format ${d}/format-settings.xml -o OUT
  EXIT 3 EXPECTED format-example.xml STDERR "format-settings\\.xml:2:1: warning: comment not kept\n${refusal}")
output_test(format-forced format-example.xml ARGS format --force -oOUT ${d}/format-settings.xml
  EXIT 0 EXPECTED format-expected-settings.xml STDERR "format-settings\\.xml:2:1: warning: comment not kept\n$")
# A text that does not parse writes nothing.
output_test(format-parse-failure format-example.xml ARGS format ${d}/check-mismatch-crlf.xml -o OUT
  EXIT 1 EXPECTED format-example.xml STDERR "error 6: Mismatched end tag")
# A folder that does not exist: the file error, and nothing written.
klxqv_tool_test(output.no-folder ARGS format ${d}/format-example.xml -o output/no-such-folder/out.xml
  EXIT 2 STDERR_REGEX "^klxqv: output/no-such-folder/out\\.xml: not written \\([^)]+\\); the file is as it was\r?\n$")

# A write that fails part way (a file size limit, SIGXFSZ ignored) leaves the file as it was and
# no temporary file behind; the mode of a replaced file is kept. POSIX shells only.
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME tool.output.write-fails
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/output/write-fails.sh $<TARGET_FILE:klxqv> ${out}/write-fails)
endif()
# "-o -" is standard output.
klxqv_tool_test(output.dash-is-standard-output ARGS format -o - ${d}/format-example.xml
  EXIT 0 STDOUT_FILE ${d}/format-expected-tabs-lf.xml STDERR_REGEX "^$")
