# klxqv get, set and config end to end: each test runs its steps in a row against a store file
# of its own (data/request-steps.cmake), through the shared library and the stand-in service.

# klxqv_request_test(NAME [STORE_SEED f] [STORE_EXPECTED f] [NO_STORE] [LOCALE l]
#                    STEP args... [EXIT n] [STDOUT re] [STDERR re] [STDIN f]  STEP ...)
function(klxqv_request_test name)
  set(defs -DTOOL=$<TARGET_FILE:klxqv> -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}/request-${name})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(APPEND defs "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
  endif()
  set(step 0)
  set(key "")
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "STEP")
      math(EXPR step "${step} + 1")
      set(args_${step} "")
      set(key ARGS)
    elseif(arg MATCHES "^(EXIT|STDOUT|STDERR|STDIN|STORE_SEED|STORE_EXPECTED|LOCALE)$")
      set(key ${arg})
    elseif(arg STREQUAL "NO_STORE")
      list(APPEND defs -DNO_STORE=1)
    elseif(key STREQUAL "ARGS")
      if(args_${step} STREQUAL "")
        set(args_${step} "${arg}")
      else()
        set(args_${step} "${args_${step}}|${arg}")
      endif()
    elseif(key MATCHES "^(STORE_SEED|STORE_EXPECTED|LOCALE)$")
      list(APPEND defs "-D${key}=${arg}")
      set(key "")
    else()
      list(APPEND defs "-D${key}_${step}=${arg}")
      set(key ARGS)
    endif()
  endforeach()
  foreach(i RANGE 1 ${step})
    list(APPEND defs "-DARGS_${i}=${args_${i}}")
  endforeach()
  add_test(NAME tool.request.${name}
    COMMAND ${CMAKE_COMMAND} -DSTEPS=${step} ${defs} -P ${KLXQV_TOOL_DATA}/request-steps.cmake)
endfunction()

if(TARGET KLXQVApi)
  set(d ${KLXQV_TOOL_DATA})
  set(ok "^status 0x00000000 \\(KLXQV_OK\\)\r?\n$")
  set(set_answer "^<result>ok</result>\r?\n$")

  # A Set, then Gets of parts of the store, in the ANSI and the wide form; the store file is
  # written through and has the expected text.
  klxqv_request_test(set-then-get STORE_EXPECTED ${d}/request-store-after-set.xml
    STEP set ${d}/request-set.xml EXIT 0 STDOUT "${set_answer}" STDERR "${ok}"
    STEP get ${d}/request-get.xml EXIT 0
      STDOUT "^<device><network mode=\"dhcp\"><host>alpha</host></network><display>on</display></device>\r?\n$" STDERR "${ok}"
    STEP get --wide ${d}/request-get.xml EXIT 0
      STDOUT "^<device><network mode=\"dhcp\"><host>alpha</host></network><display>on</display></device>\r?\n$" STDERR "${ok}"
    STEP get - STDIN ${d}/request-get-all.xml EXIT 0
      STDOUT "^<device><network mode=\"dhcp\"><host>alpha</host><port>8080</port></network><display>on</display></device>\r?\n$")

  # Non-ASCII text through the wide forms in a UTF-8 locale, whole both ways; in the C locale
  # the same text cannot be converted and is refused before the service. (The C run-time of
  # Windows has no UTF-8 locale of this name.)
  if(NOT WIN32)
    klxqv_request_test(wide-utf8 LOCALE C.UTF-8
      STEP set --wide ${d}/request-set-utf8.xml EXIT 0 STDOUT "${set_answer}" STDERR "${ok}"
      STEP get --wide - STDIN ${d}/request-get-all.xml EXIT 0
        STDOUT "^<device><location>Zürich, 5 € — 日本</location></device>\r?\n$"
      STEP get - STDIN ${d}/request-get-all.xml EXIT 0
        STDOUT "^<device><location>Zürich, 5 € — 日本</location></device>\r?\n$")
    klxqv_request_test(wide-unconvertible LOCALE C
      STEP set --wide ${d}/request-set-utf8.xml EXIT 2 STDERR "cannot be converted to UTF-16 in the current locale")
  endif()

  # The configuration-file operation: at the root, below an element, and its failures.
  klxqv_request_test(config STORE_SEED ${d}/request-store-after-set.xml
    STEP config ${d}/request-config.xml / EXIT 0 STDOUT "${set_answer}" STDERR "${ok}"
    STEP config --wide ${d}/request-config-child.xml /network EXIT 0 STDOUT "${set_answer}" STDERR "${ok}"
    STEP get - STDIN ${d}/request-get-all.xml EXIT 0
      STDOUT "^<device><network mode=\"dhcp\"><host>alpha</host><port>8080</port><dns><server>192.0.2.53</server></dns></network><display>off</display><clock zone=\"UTC\"/></device>\r?\n$"
    STEP config ${d}/request-missing.xml / EXIT 1 STDOUT "^$" STDERR "^status 0xC0510007 \\(QV_E_FILE_NOT_READ\\)\r?\n$"
    STEP config ${d}/request-bad.xml / EXIT 1 STDERR "status 0xC0510006 \\(QV_E_MALFORMED\\)"
    STEP config ${d}/request-config-child.xml /nowhere EXIT 1 STDERR "status 0xC0510008 \\(QV_E_BAD_TARGET\\)")

  # The three refusals of the library: a malformed request, a zero-length buffer, and a stored
  # answer that does not fit a wide buffer of one character.
  klxqv_request_test(refusals STORE_SEED ${d}/request-store-after-set.xml
    STEP get ${d}/request-bad.xml EXIT 1 STDOUT "^$" STDERR "^status 0xC16E0031 \\(KLXQV_REQUEST_REFUSED\\)\r?\n$"
    STEP set ${d}/request-bad.xml EXIT 1 STDERR "status 0xC16E0031"
    STEP get --size 0 ${d}/request-get.xml EXIT 1 STDERR "^status 0xC16E002E \\(KLXQV_INVALID_ARGUMENT\\)\r?\n$"
    STEP config --wide --size 0 ${d}/request-config.xml / EXIT 1 STDERR "status 0xC16E002E"
    STEP get --wide --size 1 ${d}/request-get.xml EXIT 1 STDOUT "^$"
      STDERR "needs 88 characters\r?\nstatus 0xC16E0026 \\(KLXQV_BUFFER_TOO_SMALL\\)\r?\n$")

  # An answer larger than 1024: asked for once more at the size needed, unless --size is given.
  klxqv_request_test(large-answer STORE_SEED ${d}/request-store-large.xml
    STEP get - STDIN ${d}/request-get-all.xml EXIT 0 STDOUT "^<device><notes>(x+)</notes></device>\r?\n$" STDERR "${ok}"
    STEP get --wide - STDIN ${d}/request-get-all.xml EXIT 0 STDOUT "^<device><notes>(x+)</notes></device>\r?\n$" STDERR "${ok}"
    STEP get --size 100 - STDIN ${d}/request-get-all.xml EXIT 1 STDOUT "^$"
      STDERR "needs 1533 bytes\r?\nstatus 0xC0510004 \\(QV_E_MORE_DATA\\)"
    STEP get --size=1533 - STDIN ${d}/request-get-all.xml EXIT 0 STDOUT "^<device><notes>(x+)</notes></device>\r?\n$"
    STEP get --wide --size 1532 - STDIN ${d}/request-get-all.xml EXIT 1 STDERR "status 0xC16E0026")

  # A store file that is not XML: the connect fails. Get passes the service's code on, the
  # configuration-file operation reports its own.
  klxqv_request_test(broken-store STORE_SEED ${d}/request-bad.xml
    STEP get ${d}/request-get.xml EXIT 1 STDERR "^status 0xC0510009 \\(QV_E_STORE_FILE\\)\r?\n$"
    STEP config ${d}/request-config.xml / EXIT 1 STDERR "^status 0xC16E0031 \\(KLXQV_REQUEST_REFUSED\\)\r?\n$")

  # Without QVAPI_STORE the store lives in the process: a later command starts empty.
  klxqv_request_test(memory-store NO_STORE
    STEP set ${d}/request-set.xml EXIT 0
    STEP get ${d}/request-get.xml EXIT 0 STDOUT "^<device/>\r?\n$" STDERR "${ok}")

  # Usage and file errors.
  foreach(usage
      "get|no-operand||a request file is needed"
      "set|two-operands|a.xml|b.xml|unexpected argument 'b.xml'"
      "get|unknown-option|--fast|a.xml|unknown option '--fast'"
      "get|size-not-a-number|--size|ten|a.xml|--size: 'ten' is not a size"
      "get|size-too-large|--size|4294967296|a.xml|--size: '4294967296' is not a size"
      "get|size-missing|a.xml|--size|option '--size' needs a value"
      "set|wide-with-value|--wide=yes|a.xml|option '--wide' takes no value"
      "config|one-operand|only.xml|config needs FIRST and SECOND"
      "config|three-operands|a|b|c|unexpected argument 'c'")
    string(REPLACE "|" ";" parts "${usage}")
    list(POP_FRONT parts command case)
    list(POP_BACK parts message)
    list(REMOVE_ITEM parts "")
    klxqv_request_test(usage-${command}-${case} STEP ${command} ${parts} EXIT 2
      STDERR "^klxqv: ${command}: ${message}[^\n]* \\(try 'klxqv ${command} --help'\\)\r?\n$")
  endforeach()
  klxqv_request_test(missing-request-file
    STEP get ${d}/request-missing.xml EXIT 2 STDERR "request-missing.xml: No such file or directory")
  foreach(command get set config)
    klxqv_request_test(help-${command} STEP ${command} --help EXIT 0 STDOUT "usage: klxqv ${command} .*--size N")
    klxqv_request_test(short-help-${command} STEP ${command} -h EXIT 0 STDOUT "usage: klxqv ${command} .*-h, --help")
  endforeach()
  # "--" ends the options: a request file whose name starts with '-'.
  klxqv_request_test(double-dash STORE_SEED ${d}/request-store-after-set.xml
    STEP get -- -request.xml EXIT 2 STDERR "-request\\.xml: No such file or directory"
    STEP get --size 1024 -- - STDIN ${d}/request-get.xml EXIT 0 STDERR "${ok}")
endif()
