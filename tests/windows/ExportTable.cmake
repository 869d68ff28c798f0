# Compares the export table of a DLL, as objdump -p lists it, with a list of names: fails on any
# name missing or extra, and when the name table is not in ascending byte order (the loader looks
# names up by binary search, so GetProcAddress would miss some of them).
# Variables (-D): OBJDUMP, DLL, EXPECTED (a file with one name a line).
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} RESULT_VARIABLE status OUTPUT_VARIABLE dump ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${err}")
endif()

# The names follow the "[Ordinal/Name Pointer] Table" heading, one "[   n] name" a line, up to
# the next blank line.
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")
set(actual "")
set(inTable FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(inTable TRUE)
  elseif(inTable)
    if(line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
      list(APPEND actual "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]*$")
      set(inTable FALSE)
    endif()
  endif()
endforeach()

file(STRINGS ${EXPECTED} expected)
set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
set(extra ${actual})
list(REMOVE_ITEM extra ${expected})
list(LENGTH actual count)
list(LENGTH expected expectedCount)
if(missing OR extra OR NOT count EQUAL expectedCount)
  list(JOIN missing "\n  " missingText)
  list(JOIN extra "\n  " extraText)
  list(JOIN actual "\n  " actualText)
  message(FATAL_ERROR "export table of ${DLL} differs from ${EXPECTED}\n"
    "missing:\n  ${missingText}\nextra:\n  ${extraText}\nall ${count} exports:\n  ${actualText}")
endif()
list(JOIN actual "\n  " actualText)
set(previous "")
foreach(name IN LISTS actual)
  if(NOT previous STREQUAL "" AND NOT previous STRLESS name)
    message(FATAL_ERROR "export name table of ${DLL} is not sorted: '${previous}' before '${name}'\n"
      "all ${count} exports:\n  ${actualText}")
  endif()
  set(previous "${name}")
endforeach()
message(STATUS "${DLL}: the ${count} expected exports in sorted order, nothing else")
