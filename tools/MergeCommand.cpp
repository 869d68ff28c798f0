#include "tools/Commands.h"
#include "tools/ToolCommon.h"

int MergeCommand(int, char**) { return UsageError("merge is not available in this build"); }
