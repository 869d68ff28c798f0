# The command table and its usage errors.
klxqv_tool_test(help ARGS --help EXIT 0 STDOUT_REGEX "usage: klxqv COMMAND")
klxqv_tool_test(no-command EXIT 2 STDERR_REGEX "usage: klxqv")
klxqv_tool_test(unknown-command ARGS frobnicate EXIT 2 STDERR_REGEX "klxqv: unknown command 'frobnicate'")
