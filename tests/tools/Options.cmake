# One option parser for every command: the same forms everywhere. Each row: a name, the exit
# status, a regular expression for standard error ("" for nothing) and the arguments. The data
# files are those of the other tests; "DATA" stands for their folder.
set(options_cases
  # name                       exit stderr                                                      arguments
  "format-value-after-equals|0||format|--newline=crlf|DATA/format-example.xml"
  "format-value-next|0||format|--newline|crlf|DATA/format-example.xml"
  "format-short-output|0||format|DATA/format-example.xml|-o|options-out.xml"
  "format-help|0||format|-h"
  "format-double-dash|2|^klxqv: -bom: No such file or directory|format|--|-bom"
  "format-unknown|2|^klxqv: format: unknown option '--pretty' \\(try 'klxqv format --help'\\)|format|--pretty|DATA/format-example.xml"
  "format-takes-no-value|2|^klxqv: format: option '--bom' takes no value|format|--bom=yes|DATA/format-example.xml"
  "format-ambiguous|2|^klxqv: format: ambiguous option '--no' \\(--no-bom, --no-declaration\\)|format|--no|DATA/format-example.xml"
  "merge-output-next|0||merge|DATA/merge-base.xml|DATA/merge-overlay.xml|--output|options-merged.xml"
  "merge-help|0||merge|--help"
  "merge-unknown-short|2|^klxqv: merge: unknown option '-x'|merge|-x|DATA/merge-base.xml|DATA/merge-overlay.xml"
  "select-options-after-operands|0||select|//title|DATA/select-catalog.xml|--count"
  "select-double-dash|0||select|--first|--|//title|DATA/select-catalog.xml"
  "select-short-help|0||select|-h"
  "select-unknown|2|^klxqv: select: unknown option '--last'|select|--last|//title|DATA/select-catalog.xml"
  "check-strict-after-file|0||check|DATA/check-valid.xml|--strict"
  "check-strict-takes-no-value|2|^klxqv: check: option '--strict' takes no value|check|--strict=yes|DATA/check-valid.xml"
  "check-short-help|0||check|-h"
  "check-double-dash-file|2|^klxqv: --strict: No such file or directory|check|--|--strict")
foreach(row IN LISTS options_cases)
  string(REPLACE "DATA" "${KLXQV_TOOL_DATA}" row "${row}")
  string(REPLACE "|" ";" row "${row}")
  list(POP_FRONT row name exit stderr)
  set(expect_stderr)
  if(stderr)
    set(expect_stderr STDERR_REGEX "${stderr}")
  endif()
  klxqv_tool_test(options.${name} ARGS ${row} EXIT ${exit} ${expect_stderr})
endforeach()
