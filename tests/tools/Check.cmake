# klxqv check: the parser's edge cases through the built tool, each with its code, message, byte
# offset and LINE:COLUMN, and the exit statuses 0 (parsed), 1 (did not parse), 2 (usage or file).
set(check_dir ${CMAKE_CURRENT_BINARY_DIR}/check)
file(MAKE_DIRECTORY ${check_dir})

# The whole of standard error, one line (and, with a fifth argument after OFFSET, the lines
# that regular expression matches after it).
function(check_line_regex out file line column code message offset)
  string(REPLACE "." "\\." file "${file}")
  set(${out} "^${file}:${line}:${column}: error ${code}: ${message} \\(byte ${offset}\\)\n${ARGN}$" PARENT_SCOPE)
endfunction()

# check_fails(NAME TEXT LINE COLUMN CODE MESSAGE OFFSET [NOTE]): TEXT written to check/NAME.xml
# must fail with exactly that report, followed by the note line NOTE when given ("LINE:COLUMN:
# note: ..."), and exit status 1.
function(check_fails name text line column code message offset)
  file(WRITE ${check_dir}/${name}.xml "${text}")
  set(note "")
  if(ARGN)
    set(note "check/${name}\\.xml:${ARGN}\n")
  endif()
  check_line_regex(regex check/${name}.xml ${line} ${column} ${code} "${message}" ${offset} "${note}")
  klxqv_tool_test(check.${name} ARGS check check/${name}.xml EXIT 1 STDOUT_REGEX "^$" STDERR_REGEX "${regex}")
endfunction()

# check_passes(NAME TEXT): TEXT parses; nothing is printed.
function(check_passes name text)
  file(WRITE ${check_dir}/${name}.xml "${text}")
  klxqv_tool_test(check.${name} ARGS check check/${name}.xml EXIT 0 STDOUT_REGEX "^$" STDERR_REGEX "^$")
endfunction()

string(ASCII 195 169 e_acute)
string(ASCII 239 187 191 bom)
string(REPEAT "<e>" 63 open63)
string(REPEAT "</e>" 63 close63)

#            name                 text                                   line col code message                    offset
check_fails(empty                 ""                                     1 1   1 "Incomplete XML document"   0)
check_fails(blank                 "   "                                  1 4   1 "Incomplete XML document"   3)
check_fails(unclosed-root         "<a>"                                  1 4   1 "Incomplete XML document"   3)
check_fails(end-tag-first         "</a>"                                 1 5   3 "Unexpected end tag"        4)
check_fails(mismatched            "<a></b>"                              1 8   6 "Mismatched end tag"        7)
check_fails(attribute-no-equals   "<a x>"                                1 5   8 "Unterminated attribute"    4)
check_fails(attribute-unquoted    "<a x=1>"                              1 6  10 "Missing attribute value"   5)
check_fails(attribute-unclosed    "<a x='1>"                             1 9   8 "Unterminated attribute"    8)
check_fails(slash-not-closing     "<a / >"                               1 4  12 "Invalid tag syntax"        3)
check_fails(start-tag-cut         "<a"                                   1 3   5 "Unterminated tag"          2)
check_fails(end-tag-unclosed      "<a></a x>"                            1 8   5 "Unterminated tag"          7)
check_fails(comment-unclosed      "<a><!-- x</a>"                        1 5   7 "Unterminated comment"      4)
# Code 13 has no message in the library ("Unknown error"): the tool gives it one.
check_fails(cdata-unclosed        "<a><![CDATA[ x</a>"                   1 5  13 "Unterminated CDATA section" 4)
check_fails(too-deep              "${open63}<e><leaf/></e>${close63}"    1 193 2 "Tree is too deep"          192)
check_fails(entity-shift-offset   "<a>&lt;&amp;"                         1 13  1 "Incomplete XML document"   12)
check_fails(lines-and-columns     "<a>\n  <b x='1'\n     y=2/>\n</a>"   3 8  10 "Missing attribute value"   22)
check_fails(error-after-newline   "<a>\n"                                2 1   1 "Incomplete XML document"   4)

# Failures at the parser's limits, each with a note that names the limit.
set(doctype_note "note: document type declarations are not read: the parser takes '<!DOCTYPE' for a start tag")
set(ascii_note "note: names are read as ASCII only: a byte beyond ASCII ends a name")
set(wide_note "note: the text looks like UTF-(16|32)(LE|BE); it must be UTF-8")
#            name                 text                                   line col code message                    offset note
check_fails(doctype               "<!DOCTYPE a><a/>"                     1 12  8 "Unterminated attribute"    11 "1:1: ${doctype_note}")
check_fails(doctype-public        "<?xml version='1.0'?>\n<!-- x -->\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0//EN\" \"x.dtd\">\n<html/>"
                                                                         3 16  8 "Unterminated attribute"    48 "3:1: ${doctype_note}")
check_fails(doctype-subset        "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>" 1 13 8 "Unterminated attribute"  12 "1:1: ${doctype_note}")
check_fails(name-above-7f         "<caf${e_acute}/>"                     1 5   8 "Unterminated attribute"    4 "1:5: ${ascii_note}")
check_fails(attribute-above-7f    "<a ${e_acute}='1'/>"                  1 4   8 "Unterminated attribute"    3 "1:4: ${ascii_note}")

check_passes(empty-element        "<a/>")
check_passes(attributes-and-text  "<a x='1' y=\"2\">t</a>")
check_passes(entities             "<a>&lt;b&gt; &amp; &apos;&quot;&lt;&x;</a>")
check_passes(cdata-after-entity   "<a>&amp;<![CDATA[<y>]]>z</a>")
check_passes(comment-in-text      "<a>x<!--c-->y</a>")
check_passes(text-after-child     "<a><b>1</b>tail</a>")
check_passes(prolog-and-second-root "<?xml version='1.0'?><!-- c --><a/><b/>")
check_passes(deepest              "${open63}<leaf/>${close63}")
check_passes(bom-crlf-tab         "${bom}<a>\r\n\t<b/>\r\n</a>")

# Files from data/: a realistic document, and an error on line 4 of a CR LF file (the CR ends
# the line before, so it does not move the column).
klxqv_tool_test(check.valid-file ARGS check ${KLXQV_TOOL_DATA}/check-valid.xml ${KLXQV_TOOL_DATA}/check-bom-crlf.xml
  EXIT 0 STDOUT_REGEX "^$" STDERR_REGEX "^$")
file(COPY ${KLXQV_TOOL_DATA}/check-mismatch-crlf.xml DESTINATION ${check_dir})
check_line_regex(regex check/check-mismatch-crlf.xml 4 11 6 "Mismatched end tag" 61)
klxqv_tool_test(check.crlf-line-column ARGS check check/check-mismatch-crlf.xml EXIT 1 STDERR_REGEX "${regex}")

# Several files: every file is checked; a parse failure gives 1, a file error 2.
check_line_regex(regex check/mismatched.xml 1 8 6 "Mismatched end tag" 7)
klxqv_tool_test(check.several-files ARGS check ${KLXQV_TOOL_DATA}/check-valid.xml check/mismatched.xml check/empty-element.xml
  EXIT 1 STDERR_REGEX "${regex}")
klxqv_tool_test(check.missing-file-outweighs-failure ARGS check check/no-such-file.xml check/mismatched.xml
  EXIT 2 STDERR_REGEX "^klxqv: check/no-such-file\\.xml: No such file or directory\ncheck/mismatched\\.xml:1:8: error 6: ")
# Windows refuses to open a directory with "Permission denied".
klxqv_tool_test(check.directory ARGS check check EXIT 2 STDERR_REGEX "^klxqv: check: (Is a directory|Permission denied)\r?\n$")

# A file of the kernel reports a size of 0 but has content: all of it is read, so the parse
# stops at its end, a line feed after the last line.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
  klxqv_tool_test(check.file-without-size ARGS check /proc/version
    EXIT 1 STDERR_REGEX "^/proc/version:2:1: error 1: Incomplete XML document \\(byte [1-9][0-9]*\\)\n$")
endif()

# Standard input.
klxqv_tool_test(check.stdin-passes ARGS check - STDIN ${KLXQV_TOOL_DATA}/check-valid.xml EXIT 0 STDERR_REGEX "^$")
check_line_regex(regex - 4 11 6 "Mismatched end tag" 61)
klxqv_tool_test(check.stdin-fails ARGS check - STDIN ${KLXQV_TOOL_DATA}/check-mismatch-crlf.xml EXIT 1 STDERR_REGEX "${regex}")

# Usage.
klxqv_tool_test(check.help ARGS check --help EXIT 0 STDOUT_REGEX "^usage: klxqv check \\[--strict\\] FILE\\.\\.\\..*101 Invalid UTF-8.*Exit status")
klxqv_tool_test(check.no-file ARGS check EXIT 2 STDERR_REGEX "^klxqv: check: no FILE given")
klxqv_tool_test(check.unknown-option ARGS check --frobnicate check/empty-element.xml
  EXIT 2 STDERR_REGEX "^klxqv: check: unknown option '--frobnicate' \\(try 'klxqv check --help'\\)\n$")
# A file whose name starts with '-' is named after "--".
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/-dash.xml "<a/>")
klxqv_tool_test(check.end-of-options ARGS check -- -dash.xml check/empty-element.xml EXIT 0 STDERR_REGEX "^$")
# Without "--" it is a cluster of short options, of which -d is unknown.
klxqv_tool_test(check.dash-name-is-an-option ARGS check -dash.xml EXIT 2 STDERR_REGEX "^klxqv: check: unknown option '-d'")

# UTF-16 and UTF-32 text: whatever the parser stops at, a note says that the text must be UTF-8.
foreach(wide utf16le-bom utf16be utf32le-bom utf32be)
  klxqv_tool_test(check.${wide} ARGS check ${KLXQV_TOOL_DATA}/check-${wide}.xml EXIT 1
    STDERR_REGEX "check-${wide}\\.xml:1:[0-9]+: error [0-9]+: [^\n]*\n[^\n]*check-${wide}\\.xml:1:1: ${wide_note}\r?\n$")
endforeach()

# check --strict: what the parser accepts but XML 1.0 does not, each reported in the check line
# format with a code of the strict pass (the parser's own report comes first when it fails).
# strict_fails(NAME TEXT LINE COLUMN CODE MESSAGE OFFSET)
function(strict_fails name text line column code message offset)
  file(WRITE ${check_dir}/strict-${name}.xml "${text}")
  check_line_regex(regex check/strict-${name}.xml ${line} ${column} ${code} "${message}" ${offset})
  klxqv_tool_test(check.strict.${name} ARGS check --strict check/strict-${name}.xml EXIT 1 STDOUT_REGEX "^$"
    STDERR_REGEX "${regex}")
  klxqv_tool_test(check.plain-accepts.${name} ARGS check check/strict-${name}.xml EXIT 0 STDERR_REGEX "^$")
endfunction()

#             name                 text                          line col code message                          offset
strict_fails(repeated-attribute   "<a x='1' x='2'/>"             1 10  106 "Attribute repeated in a tag"     9)
strict_fails(two-roots            "<a/><b/>"                     1 5   112 "Element after the root element"  4)
strict_fails(undefined-entity     "<a>&nbsp;</a>"                1 4   107 "Undefined entity \\(only amp, lt, gt, apos and quot are defined\\)" 3)
strict_fails(name-starts-digit    "<1a/>"                        1 2   105 "Invalid name"                    1)
strict_fails(cdata-end-in-text    "<a>x]]>y</a>"                 1 5   110 "']]>' in text"                   4)
strict_fails(lt-in-value          "<a b='<'/>"                   1 7   109 "'<' in an attribute value"       6)
strict_fails(reference-to-nul     "<a>&#0;</a>"                  1 4   108 "Invalid character reference"     3)
strict_fails(text-after-root      "<a/>\ntail"                   2 1   113 "Text outside the root element"   5)
strict_fails(latin1-declared      "<?xml version='1.0' encoding='ISO-8859-1'?><a/>" 1 31 104 "Encoding is not UTF-8 or US-ASCII" 30)
# The bytes FF FE before UTF-8 markup are not UTF-16, and not UTF-8 either. (CMake writes no
# NUL bytes, so the UTF-16 files come from data/.)
string(ASCII 255 254 ff_fe)
strict_fails(ff-fe                "${ff_fe}<a/>"                 1 1   101 "Invalid UTF-8"                   0)

# Well-formed documents pass, one of them in a file of several lines.
file(WRITE ${check_dir}/strict-well-formed.xml "<?xml version='1.0' encoding='UTF-8'?>\n<!-- c -->\n<a x='&#65;'>&lt;<![CDATA[]]]]></a>\n<?pi x?>\n")
klxqv_tool_test(check.strict.well-formed ARGS check --strict check/strict-well-formed.xml ${KLXQV_TOOL_DATA}/check-valid.xml
  EXIT 0 STDERR_REGEX "^$")
# The parser's failure and the strict pass's violation, each in its own line.
check_line_regex(regex check/mismatched.xml 1 8 6 "Mismatched end tag" 7
  "check/mismatched\\.xml:1:4: error 114: End tag does not match the open element \\(byte 3\\)\n")
klxqv_tool_test(check.strict.both-report ARGS check --strict check/mismatched.xml EXIT 1 STDERR_REGEX "${regex}")
# A well-formed document beyond the parser's limits: 64 levels.
file(WRITE ${check_dir}/strict-deep.xml "${open63}<e><leaf/></e>${close63}")
klxqv_tool_test(check.strict.beyond-the-parser ARGS check --strict check/strict-deep.xml EXIT 1
  STDERR_REGEX "error 2: Tree is too deep \\(byte 192\\)\ncheck/strict-deep\\.xml:1:1: note: well-formed XML 1\\.0, beyond what the parser reads\n$")
# Documents that the strict pass does not judge: a note says why, the exit status is 1.
klxqv_tool_test(check.strict.doctype-not-checked ARGS check --strict check/doctype.xml EXIT 1
  STDERR_REGEX "${doctype_note}\ncheck/doctype\\.xml:1:1: note: not checked: it has a document type declaration, which is not read\n$")
file(WRITE ${check_dir}/strict-pi-beyond-ascii.xml "<?caf${e_acute} x?><a/>")
klxqv_tool_test(check.strict.name-not-checked ARGS check --strict check/strict-pi-beyond-ascii.xml EXIT 1
  STDERR_REGEX "^check/strict-pi-beyond-ascii\\.xml:1:6: note: not checked: a name with bytes beyond ASCII, which the library does not read\n$")
klxqv_tool_test(check.strict.utf16-not-checked ARGS check --strict ${KLXQV_TOOL_DATA}/check-utf16le-bom.xml EXIT 1
  STDERR_REGEX "${wide_note}\r?\n[^\n]*check-utf16le-bom\\.xml:1:1: note: not checked: the text is UTF-16 or UTF-32, and must be UTF-8\r?\n$")
# Standard input, and the option after the files.
klxqv_tool_test(check.strict.stdin ARGS check - --strict STDIN ${check_dir}/strict-two-roots.xml EXIT 1
  STDERR_REGEX "^-:1:5: error 112: Element after the root element \\(byte 4\\)\n$")
