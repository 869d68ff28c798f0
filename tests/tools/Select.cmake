# klxqv select: locations, counts and subtrees of the selected elements; codes of the failures.
set(catalog ${KLXQV_TOOL_DATA}/select-catalog.xml)

# The help lists the subset: the steps, axes and predicates it reads, what it ignores and refuses.
klxqv_tool_test(select-help ARGS select --help EXIT 0
  STDOUT_REGEX "usage: klxqv select \\[--first\\] \\[--count \\| --xml\\] EXPR FILE.*ancestor-or-self::.*preceding-sibling::.*\\[@name!='v'\\].*'and', 'or'.*steps after a predicate are not used.*Refused: '\\.', 'parent::', positions")

# Locations in the order of selection.
klxqv_tool_test(select-descendants ARGS select //title ${catalog} EXIT 0
  STDOUT_FILE ${KLXQV_TOOL_DATA}/select-titles.txt)
klxqv_tool_test(select-stdin ARGS select //title - STDIN ${catalog} EXIT 0
  STDOUT_FILE ${KLXQV_TOOL_DATA}/select-titles.txt)
# "//*": the children of each element of the walk, together; not the root itself.
klxqv_tool_test(select-every-element ARGS select //* ${catalog} EXIT 0
  STDOUT_FILE ${KLXQV_TOOL_DATA}/select-children-of-all.txt)
# Each parent once, at the place of its first selection.
klxqv_tool_test(select-parents-once ARGS select //title/.. ${catalog} EXIT 0
  STDOUT_FILE ${KLXQV_TOOL_DATA}/select-parents.txt)
# A relative path starts at the root's children; so does "/"; "//" also tests the root.
klxqv_tool_test(select-relative ARGS select book ${catalog} EXIT 0
  STDOUT_REGEX "^/catalog\\[1\\]/book\\[1\\]\n/catalog\\[1\\]/book\\[2\\]\n/catalog\\[1\\]/book\\[3\\]\n$")
# A first step that names the root selects nothing; a note says why.
klxqv_tool_test(select-absolute-root-name ARGS select /catalog ${catalog} EXIT 1
  STDOUT_REGEX "^$" STDERR_REGEX "^klxqv: note: paths start at the root element's children: the first step of '/catalog' names the root element <catalog> itself; leave that step out, or begin with '//'\nklxqv: error 4: No match found in '/catalog'\n$")
klxqv_tool_test(select-root-name-relative ARGS select catalog/book ${catalog} EXIT 1
  STDERR_REGEX "^klxqv: note: paths start at the root element's children: the first step of 'catalog/book'")
klxqv_tool_test(select-descendant-root ARGS select //catalog ${catalog} EXIT 0
  STDOUT_REGEX "^/catalog\\[1\\]\n$")
# The steps after a predicate are not used; an attribute step selects its carrier.
klxqv_tool_test(select-after-predicate ARGS select book[@id='b2']/title ${catalog} EXIT 0
  STDOUT_REGEX "^/catalog\\[1\\]/book\\[2\\]\n$")
klxqv_tool_test(select-attribute-step ARGS select */@lang ${catalog} EXIT 0
  STDOUT_REGEX "^/catalog\\[1\\]/book\\[3\\]\n$")
klxqv_tool_test(select-attribute-then-child ARGS select */@lang/title ${catalog} EXIT 0
  STDOUT_REGEX "^/catalog\\[1\\]/book\\[3\\]/title\\[1\\]\n$")
# The same name twice: an element without a child of that name is itself selected.
klxqv_tool_test(select-name-twice ARGS select --count book/book ${catalog} EXIT 0 STDOUT_REGEX "^3\n$")
klxqv_tool_test(select-wildcard-then-name ARGS select --count */book ${catalog} EXIT 0 STDOUT_REGEX "^3\n$")
klxqv_tool_test(select-inequality ARGS select book[title!='Alpha'] ${catalog} EXIT 0
  STDOUT_REGEX "^/catalog\\[1\\]/book\\[2\\]\n/catalog\\[1\\]/book\\[3\\]\n$")

# --first, --count, --xml.
klxqv_tool_test(select-first ARGS select --first //title ${catalog} EXIT 0
  STDOUT_REGEX "^/catalog\\[1\\]/book\\[1\\]/title\\[1\\]\n$")
klxqv_tool_test(select-count ARGS select --count //title ${catalog} EXIT 0 STDOUT_REGEX "^4\n$")
klxqv_tool_test(select-count-first ARGS select --first --count //title ${catalog} EXIT 0 STDOUT_REGEX "^1\n$")
klxqv_tool_test(select-count-none ARGS select --count //nothing ${catalog} EXIT 1
  STDOUT_REGEX "^0\n$" STDERR_REGEX "^klxqv: error 4: No match found in '//nothing'\n$")
klxqv_tool_test(select-xml ARGS select --xml //title ${catalog} EXIT 0
  STDOUT_FILE ${KLXQV_TOOL_DATA}/select-titles-xml.txt)
klxqv_tool_test(select-xml-first ARGS select --first --xml book[author] ${catalog} EXIT 0
  STDOUT_REGEX "^<book id=\"b2\"><title>Beta &amp; Gamma</title><author>Xu</author></book>\n$")
klxqv_tool_test(select-first-none ARGS select --first nothing ${catalog} EXIT 1
  STDOUT_REGEX "^$" STDERR_REGEX "^klxqv: error 4: No match found in 'nothing'\n$")

# Expressions that do not compile: exit 2 with the code, its message and the expression, the
# file unread.
foreach(row
    "invalid-character|count(book)|1|Invalid Character in xpath"
    "malformed|book/.|3|Malformed xpath expression"
    "no-step|/|3|Malformed xpath expression"
    "parent-axis|parent::x|3|Malformed xpath expression"
    "unsupported|following::book|5|Unsupported xpath exression"
    "numeric-predicate|book[2]|5|Unsupported xpath exression")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 expression)
  list(GET row 2 code)
  list(GET row 3 message)
  string(REGEX REPLACE "([][().])" "\\\\\\1" quoted "${expression}")
  klxqv_tool_test(select-${name} ARGS select "${expression}" no-such-file.xml EXIT 2
    STDERR_REGEX "^klxqv: error ${code}: ${message} in '${quoted}'\n$")
endforeach()

# Usage and file errors; a file that does not parse.
klxqv_tool_test(select-no-file ARGS select //title EXIT 2 STDERR_REGEX "klxqv: select: expected EXPR and FILE")
klxqv_tool_test(select-count-and-xml ARGS select --count --xml //title ${catalog} EXIT 2
  STDERR_REGEX "klxqv: select: --count and --xml cannot be combined")
klxqv_tool_test(select-unknown-option ARGS select --last //title ${catalog} EXIT 2
  STDERR_REGEX "klxqv: select: unknown option '--last'")
klxqv_tool_test(select-missing-file ARGS select //title no-such-file.xml EXIT 2
  STDERR_REGEX "klxqv: no-such-file.xml: ")
klxqv_tool_test(select-unparsable ARGS select //book ${KLXQV_TOOL_DATA}/select-mismatch.xml EXIT 1
  STDERR_REGEX "select-mismatch.xml:3:11: error 6: Mismatched end tag")
klxqv_tool_test(select-after-double-dash ARGS select --count -- //title ${catalog} EXIT 0 STDOUT_REGEX "^4\n$")

# Parts that the subset reads past: each gets a warning that names it; the query runs as before.
# select_unused(NAME EXPR WHY PART [EXIT n]): the warning for PART, and nothing else on
# standard error when EXIT is 0.
function(select_unused name expression part why)
  cmake_parse_arguments(U "" "EXIT" "" ${ARGN})
  if(NOT DEFINED U_EXIT)
    set(U_EXIT 0)
  endif()
  string(REGEX REPLACE "([][().*])" "\\\\\\1" quoted "${expression}")
  string(REGEX REPLACE "([][().*])" "\\\\\\1" part "${part}")
  string(REGEX REPLACE "([][().*])" "\\\\\\1" why "${why}")
  set(tail "$")
  if(NOT U_EXIT EQUAL 0)
    set(tail "")
  endif()
  klxqv_tool_test(select-unused-${name} ARGS select "${expression}" ${catalog} EXIT ${U_EXIT}
    STDERR_REGEX "^klxqv: warning: '${part}' is not used: ${why} in '${quoted}'\n${tail}")
endfunction()

#             name                 expression                            part                  why
select_unused(steps-after          "book[@id='b2']/title"                "/title"              "steps after a predicate are not used")
select_unused(second-predicate     "book[@id='b2'][author]"              "[author]"            "a step takes one predicate")
select_unused(and                  "book[@id='b2' and @lang='en']"       "and @lang='en'"      "a predicate makes one test ('and' and 'or' are not read)")
select_unused(or                   "book[title='Alpha' or title='Beta']" "or title='Beta'"     "a predicate makes one test ('and' and 'or' are not read)")
select_unused(after-value          "book[@id='b2' x]"                    "x"                   "a predicate ends after its value")
# Evaluation starts at the step after it, tested at the root itself, which is no book.
select_unused(predicate-first      "[@id]/book"                          "[@id]"               "a predicate written first is skipped when steps follow it" EXIT 1)
# An existence test with "and": the blanks are dropped, so the words make one name.
klxqv_tool_test(select-unused-and-in-name ARGS select "book[title and author]" ${catalog} EXIT 1
  STDERR_REGEX "^klxqv: warning: 'title and author' is read as one name, 'titleandauthor': a predicate makes one test \\('and' and 'or' are not read\\) in 'book\\[title and author\\]'\nklxqv: error 4: ")
# Two at once: the second predicate and the steps after it.
klxqv_tool_test(select-unused-two ARGS select "//book[title][@id]/author" ${catalog} EXIT 0
  STDERR_REGEX "^klxqv: warning: '\\[@id\\]' is not used: a step takes one predicate in [^\n]*\nklxqv: warning: '/author' is not used: steps after a predicate are not used in [^\n]*\n$")
# Used, so no warning: a predicate as the last step, a trailing "/", an attribute step in the middle.
foreach(expression "book[@id='b2']" "book[@id='b2']/" "//book[author]" "*/@lang/title" "book[title!='Alpha']")
  string(MAKE_C_IDENTIFIER "${expression}" id)
  klxqv_tool_test(select-all-used-${id} ARGS select "${expression}" ${catalog} EXIT 0 STDERR_REGEX "^$")
endforeach()
