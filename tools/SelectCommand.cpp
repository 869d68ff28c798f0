#include "tools/Commands.h"
#include "tools/ToolCommon.h"

int SelectCommand(int, char**) { return UsageError("select is not available in this build"); }
