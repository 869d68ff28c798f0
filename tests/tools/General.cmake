# The command table, the version and their usage errors.
klxqv_tool_test(help ARGS --help EXIT 0 STDOUT_REGEX "usage: klxqv COMMAND.*klxqv --version.*3 an existing file was not replaced")
klxqv_tool_test(short-help ARGS -h EXIT 0 STDOUT_REGEX "^usage: klxqv COMMAND")
klxqv_tool_test(help-command ARGS help EXIT 0 STDOUT_REGEX "^usage: klxqv COMMAND")
klxqv_tool_test(no-command EXIT 2 STDERR_REGEX "usage: klxqv")
klxqv_tool_test(unknown-command ARGS frobnicate EXIT 2 STDERR_REGEX "klxqv: unknown command 'frobnicate'")
# The version set once in CMake, through klxqv/Version.h.
string(REPLACE "." "\\." version_regex "${PROJECT_VERSION}")
klxqv_tool_test(version ARGS --version EXIT 0 STDOUT_REGEX "^klxqv ${version_regex}\r?\n$" STDERR_REGEX "^$")
klxqv_tool_test(version-prefix ARGS --vers EXIT 0 STDOUT_REGEX "^klxqv ${version_regex}\r?\n$")
klxqv_tool_test(unknown-main-option ARGS --frobnicate check x.xml EXIT 2
  STDERR_REGEX "^klxqv: unknown option '--frobnicate' \\(try 'klxqv --help'\\)\r?\n$")
# Options before the command belong to klxqv; those after it to the command.
klxqv_tool_test(command-option-before-command ARGS --strict check x.xml EXIT 2 STDERR_REGEX "^klxqv: unknown option '--strict'")
klxqv_tool_test(main-option-after-command ARGS check --version EXIT 2 STDERR_REGEX "^klxqv: check: unknown option '--version'")
