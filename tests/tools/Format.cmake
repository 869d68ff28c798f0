# klxqv format: the exact bytes of the writer, in the layout of the source and with each option.
# The example is r with a child a holding "x<y" and an empty child b, from a source indented
# with tabs and LF line ends (format-example.xml) and from one on a single line.

set(format_data ${KLXQV_TOOL_DATA})

# format_bytes(NAME EXPECTED [STDIN file] ARGS...): the command's standard output is exactly the
# file data/EXPECTED, with exit status 0 and nothing on standard error.
function(format_bytes name expected)
  cmake_parse_arguments(F "" "STDIN" "ARGS" ${ARGN})
  set(input)
  if(F_STDIN)
    set(input STDIN ${F_STDIN})
  endif()
  klxqv_tool_test(format.${name} ARGS ${F_ARGS} ${input}
    EXIT 0 STDOUT_FILE ${format_data}/${expected} STDERR_REGEX "^$")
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
