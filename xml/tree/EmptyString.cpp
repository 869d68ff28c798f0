#include "xml/tree/XmlCursor.h"

namespace klxqv {

// The shared empty string: operations return it to mean "nothing stored".
const char XmlEmptyString[1] = {'\0'};

}  // namespace klxqv
