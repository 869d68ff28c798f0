# klxqv format: the exact bytes of the writer, in the layout of the source and with each option.
# The example is r with a child a holding "x<y" and an empty child b, from a source indented
# with tabs and LF line ends (format-example.xml) and from one on a single line.
#
# The byte-exact cases run this file as a script (cmake -P): standard output goes straight to
# a file and is compared as bytes, since a captured output variable would turn CR LF into LF.
# Variables: TOOL, EMULATOR, ARGS ("|"-separated), STDIN, EXPECTED, WORKDIR.
if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" ARGS "${ARGS}")
  set(actual ${WORKDIR}/format-stdout-${NAME}.bin)
  set(input)
  if(STDIN)
    set(input INPUT_FILE ${STDIN})
  endif()
  execute_process(COMMAND ${EMULATOR} ${TOOL} ${ARGS} WORKING_DIRECTORY ${WORKDIR} ${input}
    OUTPUT_FILE ${actual} ERROR_VARIABLE err RESULT_VARIABLE status)
  file(READ ${actual} actual_hex HEX)
  file(READ ${EXPECTED} expected_hex HEX)
  if(NOT status STREQUAL "0" OR NOT err STREQUAL "" OR NOT actual_hex STREQUAL expected_hex)
    message(FATAL_ERROR "klxqv ${ARGS}: exit status ${status}, standard error:\n${err}\n"
      "standard output (${actual}):\n${actual_hex}\nexpected (${EXPECTED}):\n${expected_hex}")
  endif()
  return()
endif()

set(format_data ${KLXQV_TOOL_DATA})
set(format_script ${CMAKE_CURRENT_LIST_FILE})

# format_bytes(NAME EXPECTED [STDIN file] ARGS...): the command's standard output is exactly the
# file data/EXPECTED, with exit status 0 and nothing on standard error.
function(format_bytes name expected)
  cmake_parse_arguments(F "" "STDIN" "ARGS" ${ARGN})
  string(REPLACE ";" "|" args "${F_ARGS}")
  set(defs -DTOOL=$<TARGET_FILE:klxqv> "-DARGS=${args}" -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}
           -DNAME=${name} -DEXPECTED=${format_data}/${expected})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(APPEND defs "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
  endif()
  if(F_STDIN)
    list(APPEND defs -DSTDIN=${F_STDIN})
  endif()
  add_test(NAME tool.format.${name} COMMAND ${CMAKE_COMMAND} ${defs} -P ${format_script})
endfunction()

# format_case(NAME SOURCE EXPECTED [OPTION...]): formatting data/SOURCE gives data/EXPECTED.
function(format_case name source expected)
  format_bytes(${name} ${expected} ARGS format ${ARGN} ${format_data}/${source})
endfunction()

#           name                    source                          expected                            options
format_case(example-indented        format-example.xml              format-expected-tabs-lf.xml)
format_case(example-flat            format-example-flat-source.xml  format-expected-flat.xml)
format_case(indent-space            format-example.xml              format-expected-spaces-lf.xml       --indent=space)
format_case(indent-none             format-example.xml              format-expected-lf.xml              --indent=none)
format_case(indent-tab-on-flat      format-example-flat-source.xml  format-expected-tabs-lf.xml         --indent=tab --newline=lf)
format_case(newline-crlf            format-example.xml              format-expected-tabs-crlf.xml       --newline=crlf)
format_case(newline-lf-from-crlf    format-settings.xml             format-expected-settings-lf.xml     --newline=lf --no-bom)
format_case(newline-none            format-example.xml              format-expected-flat.xml            --newline=none --indent=none)
format_case(newline-none-keeps-tabs format-example.xml              format-expected-tabs-only.xml       --newline=none)
format_case(bom                     format-example.xml              format-expected-bom-tabs-lf.xml     --bom)
format_case(no-bom                  format-settings.xml             format-expected-settings-lf.xml     --no-bom --newline=lf)
format_case(no-declaration          format-example.xml              format-expected-no-declaration.xml  --no-declaration)
format_case(last-option-counts      format-example.xml              format-expected-tabs-lf.xml         --indent=space --newline=crlf --indent=tab --newline=lf)
# A mark, CR LF and tabs, entities, CDATA, a comment, an empty and a blank element, all kept.
format_case(layout-of-the-source    format-settings.xml             format-expected-settings.xml)
# Line feeds after the third tag are not looked at: the layout is one line. The empty b gets
# an empty-element tag, and the text after d is not kept.
format_case(layout-from-three-tags  format-late-newlines.xml        format-expected-late-newlines.xml)
format_bytes(options-after-the-file format-expected-no-declaration.xml
  ARGS format ${format_data}/format-example.xml --no-declaration)

format_bytes(stdin format-expected-tabs-lf.xml STDIN ${format_data}/format-example.xml ARGS format -)
format_bytes(stdin-with-options format-expected-tabs-crlf.xml STDIN ${format_data}/format-example.xml
  ARGS format --newline=crlf -)
format_bytes(stdin-keeps-every-byte format-expected-settings.xml STDIN ${format_data}/format-settings.xml ARGS format -)

# Failures: a parse failure is reported as check reports it; usage and file errors give 2.
klxqv_tool_test(format.parse-failure ARGS format ${format_data}/check-mismatch-crlf.xml
  EXIT 1 STDOUT_REGEX "^$" STDERR_REGEX "check-mismatch-crlf\\.xml:4:11: error 6: Mismatched end tag \\(byte 61\\)\n$")
klxqv_tool_test(format.missing-file ARGS format no-such-file.xml
  EXIT 2 STDOUT_REGEX "^$" STDERR_REGEX "^klxqv: no-such-file\\.xml: No such file or directory\n$")
klxqv_tool_test(format.no-file ARGS format --bom EXIT 2 STDERR_REGEX "^klxqv: format: no FILE given")
klxqv_tool_test(format.two-files ARGS format ${format_data}/format-example.xml ${format_data}/format-example.xml
  EXIT 2 STDOUT_REGEX "^$" STDERR_REGEX "^klxqv: format: takes one FILE, got 2")
klxqv_tool_test(format.unknown-option ARGS format --pretty ${format_data}/format-example.xml
  EXIT 2 STDOUT_REGEX "^$" STDERR_REGEX "^klxqv: format: unknown option '--pretty' \\(try 'klxqv format --help'\\)\n$")
klxqv_tool_test(format.unknown-value ARGS format --indent=4 ${format_data}/format-example.xml
  EXIT 2 STDOUT_REGEX "^$" STDERR_REGEX "^klxqv: format: unknown value '4' for --indent \\(tab, space or none\\)")
klxqv_tool_test(format.missing-value ARGS format --newline ${format_data}/format-example.xml
  EXIT 2 STDOUT_REGEX "^$" STDERR_REGEX "^klxqv: format: --newline needs a value: lf, crlf or none")
klxqv_tool_test(format.help ARGS format --help EXIT 0 STDOUT_REGEX "^usage: klxqv format \\[OPTIONS\\] FILE.*--no-declaration")
