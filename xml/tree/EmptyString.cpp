#include "xml/tree/XmlCursor.h"

// The shared empty string: operations return it to mean "nothing stored".
const char XmlEmptyString[1] = {'\0'};
