# The public headers, by their paths below the source root: every header of the toolkit (xml/
# and its folders) but the internal ones, the request interface's C header and the stand-in's.
# They are installed below include/klxqv/ with these paths, and klxqv/Version.h beside them.
#
# Users include them as <klxqv/xml/XmlDocument.h>; the headers include each other as
# "xml/tree/XmlCursor.h". Both spellings work in this build as they do installed: here the
# source root is on the include path for the inner spelling, and for the outer one a forwarding
# header for each public header is generated below ${PROJECT_BINARY_DIR}/include/klxqv.
file(GLOB_RECURSE KLXQV_TOOLKIT_HEADERS CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/xml/*.h)
# Headers that only the toolkit's own sources (and the stand-in) include stay out of the package.
list(REMOVE_ITEM KLXQV_TOOLKIT_HEADERS xml/tree/NameIndex.h)
list(SORT KLXQV_TOOLKIT_HEADERS)
set(KLXQV_PUBLIC_HEADERS ${KLXQV_TOOLKIT_HEADERS} api/KLXQVApi.h qvapi/QVAPI.h)

foreach(header IN LISTS KLXQV_PUBLIC_HEADERS)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/include/klxqv/${header}
       CONTENT "// Generated: <klxqv/${header}> in the build tree.\n#include \"${PROJECT_SOURCE_DIR}/${header}\"\n"
       @ONLY)
endforeach()
