#include "tools/Commands.h"
#include "tools/ToolCommon.h"

int CheckCommand(int, char**) { return UsageError("check is not available in this build"); }
