# klxqv format: the exact bytes of the writer, in the layout of the source and with each option.
# The example is r with a child a holding "x<y" and an empty child b, from a source indented
# with tabs and LF line ends (format-example.xml) and from one on a single line.

set(format_data ${KLXQV_TOOL_DATA})

# The warning of format-settings.xml, whose comment the writer does not keep.
set(settings_comment "format-settings\\.xml:2:1: warning: comment not kept\n$")

# format_bytes(NAME EXPECTED [STDIN file] [STDERR re] ARGS...): the command's standard output is
# exactly the file data/EXPECTED, with exit status 0 and nothing on standard error (or what
# STDERR matches).
function(format_bytes name expected)
  cmake_parse_arguments(F "" "STDIN;STDERR" "ARGS" ${ARGN})
  set(input)
  if(F_STDIN)
    set(input STDIN ${F_STDIN})
  endif()
  if(NOT DEFINED F_STDERR)
    set(F_STDERR "^$")
  endif()
  klxqv_tool_test(format.${name} ARGS ${F_ARGS} ${input}
    EXIT 0 STDOUT_FILE ${format_data}/${expected} STDERR_REGEX "${F_STDERR}")
endfunction()

# format_case(NAME SOURCE EXPECTED [OPTION...]): formatting data/SOURCE gives data/EXPECTED; the
# settings file's comment gets its warning.
function(format_case name source expected)
  set(warnings "^$")
  if(source STREQUAL "format-settings.xml")
    set(warnings "^[^\n]*${settings_comment}")
  endif()
  format_bytes(${name} ${expected} STDERR "${warnings}" ARGS format ${ARGN} ${format_data}/${source})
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
# an empty-element tag, and the text after d is not kept (a warning says so).
format_bytes(layout-from-three-tags format-expected-late-newlines.xml
  STDERR "^[^\n]*format-late-newlines\\.xml:2:10: warning: text beside child elements not kept\n$"
  ARGS format ${format_data}/format-late-newlines.xml)
format_bytes(options-after-the-file format-expected-no-declaration.xml
  ARGS format ${format_data}/format-example.xml --no-declaration)

format_bytes(stdin format-expected-tabs-lf.xml STDIN ${format_data}/format-example.xml ARGS format -)
format_bytes(stdin-with-options format-expected-tabs-crlf.xml STDIN ${format_data}/format-example.xml
  ARGS format --newline=crlf -)
format_bytes(stdin-keeps-every-byte format-expected-settings.xml STDIN ${format_data}/format-settings.xml
  STDERR "^-:2:1: warning: comment not kept\n$" ARGS format -)
# Values as the next argument, as after "=".
format_bytes(values-as-next-arguments format-expected-tabs-crlf.xml
  ARGS format --indent tab --newline crlf ${format_data}/format-example.xml)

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
# "--newline FILE" takes FILE for the value; at the end it has none.
klxqv_tool_test(format.file-as-value ARGS format --newline ${format_data}/format-example.xml
  EXIT 2 STDOUT_REGEX "^$" STDERR_REGEX "^klxqv: format: unknown value '[^']*format-example\\.xml' for --newline \\(lf, crlf or none\\)")
klxqv_tool_test(format.missing-value ARGS format ${format_data}/format-example.xml --newline
  EXIT 2 STDOUT_REGEX "^$" STDERR_REGEX "^klxqv: format: option '--newline' needs a value \\(lf, crlf or none\\)")
klxqv_tool_test(format.help ARGS format --help EXIT 0
  STDOUT_REGEX "^usage: klxqv format \\[OPTIONS\\] FILE.*--no-declaration.*--force.*warning: comment not kept.*3 OUT exists")

# What the writer does not keep is named on standard error, one warning a kind with its first
# place and how many more, in the order of the first places; the output is written all the same.
set(loss_dir ${CMAKE_CURRENT_BINARY_DIR}/losses)
file(MAKE_DIRECTORY ${loss_dir})
# format_losses(NAME TEXT WARNING...): each WARNING "LINE:COLUMN: TEXT", in this order, and nothing else.
function(format_losses name text)
  file(WRITE ${loss_dir}/${name}.xml "${text}")
  set(regex "^")
  foreach(warning ${ARGN})
    string(REGEX REPLACE "([().])" "\\\\\\1" warning "${warning}")
    string(REGEX REPLACE "^([0-9]+:[0-9]+): " "\\1: warning: " warning "${warning}")
    string(APPEND regex "losses/${name}\\.xml:${warning}\n")
  endforeach()
  klxqv_tool_test(format.losses.${name} ARGS format losses/${name}.xml EXIT 0 STDOUT_REGEX "^<\\?xml"
    STDERR_REGEX "${regex}$")
endfunction()

#             name                   text                                       warnings
format_losses(mixed-content          "<p>Hello <b>world</b>!</p>"               "1:4: text beside child elements not kept (and 1 more)")
format_losses(character-reference    "<a>&#65;&#x42;</a>"                       "1:4: character reference written escaped (and 1 more)")
format_losses(reference-in-value     "<a v='&#65;'/>"                           "1:7: character reference written escaped")
format_losses(entity-reference       "<a>&nbsp;&amp;</a>"                       "1:4: entity reference written escaped")
format_losses(after-the-root         "<a/>\n<b/>"                               "2:1: content after the root element not kept")
format_losses(comment-after-root     "<a/><!-- c -->\n"                         "1:5: content after the root element not kept")
format_losses(comments               "<!-- 1 --><a><!-- 2 --><b/><!-- 3 --></a>" "1:1: comment not kept (and 2 more)")
format_losses(instruction            "<?xml version='1.0'?><?pi x?><a/>"        "1:22: processing instruction not kept")
format_losses(text-after-comment     "<a>x<!--c-->y</a>"                        "1:5: comment not kept" "1:13: text after a comment not kept")
format_losses(text-after-instruction "<a>x<?pi?>y</a>"                          "1:5: processing instruction not kept" "1:11: text after a processing instruction not kept")
format_losses(text-before-root       "junk<a/>"                                 "1:1: text before the root element not kept")
format_losses(latin1                 "<?xml version='1.0' encoding='ISO-8859-1'?><a/>" "1:31: encoding declaration not kept (the output says UTF-8)")
format_losses(several-kinds          "<r>\n  <!-- c -->\n  <a>&#65;</a>\n  t\n</r>\nx"
  "2:3: comment not kept" "3:6: character reference written escaped" "4:3: text beside child elements not kept" "6:1: content after the root element not kept")
# Kept, so no warning: layout white space, the five entities, CDATA sections (written as they
# are, references inside them too), the declaration, white space after the root.
format_losses(nothing-lost           "<?xml version='1.0' encoding='utf-8'?>\n<r>\n\t<a x='&lt;&amp;'>&quot;<![CDATA[&#65;]]></a>\n\t<b> </b>\n</r>\n\n")
