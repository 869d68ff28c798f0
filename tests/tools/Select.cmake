# klxqv select: locations, counts and subtrees of the selected elements; codes of the failures.
set(catalog ${KLXQV_TOOL_DATA}/select-catalog.xml)

klxqv_tool_test(select-help ARGS select --help EXIT 0
  STDOUT_REGEX "usage: klxqv select \\[--first\\] \\[--count \\| --xml\\] EXPR FILE")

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
klxqv_tool_test(select-absolute-root-name ARGS select /catalog ${catalog} EXIT 1
  STDOUT_REGEX "^$" STDERR_REGEX "^error 4: No match found\n$")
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
  STDOUT_REGEX "^0\n$" STDERR_REGEX "^error 4: No match found\n$")
klxqv_tool_test(select-xml ARGS select --xml //title ${catalog} EXIT 0
  STDOUT_FILE ${KLXQV_TOOL_DATA}/select-titles-xml.txt)
klxqv_tool_test(select-xml-first ARGS select --first --xml book[author] ${catalog} EXIT 0
  STDOUT_REGEX "^<book id=\"b2\"><title>Beta &amp; Gamma</title><author>Xu</author></book>\n$")
klxqv_tool_test(select-first-none ARGS select --first nothing ${catalog} EXIT 1
  STDOUT_REGEX "^$" STDERR_REGEX "^error 4: No match found\n$")

# Expressions that do not compile: exit 2 with the code and its message, the file unread.
klxqv_tool_test(select-invalid-character ARGS select "count(book)" ${catalog} EXIT 2
  STDERR_REGEX "^error 1: Invalid Character in xpath\n$")
klxqv_tool_test(select-malformed ARGS select book/. ${catalog} EXIT 2
  STDERR_REGEX "^error 3: Malformed xpath expression\n$")
klxqv_tool_test(select-no-step ARGS select / ${catalog} EXIT 2
  STDERR_REGEX "^error 3: Malformed xpath expression\n$")
klxqv_tool_test(select-parent-axis ARGS select parent::x ${catalog} EXIT 2
  STDERR_REGEX "^error 3: Malformed xpath expression\n$")
klxqv_tool_test(select-unsupported ARGS select following::book ${catalog} EXIT 2
  STDERR_REGEX "^error 5: Unsupported xpath exression\n$")
klxqv_tool_test(select-numeric-predicate ARGS select book[2] no-such-file.xml EXIT 2
  STDERR_REGEX "^error 5: Unsupported xpath exression\n$")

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
