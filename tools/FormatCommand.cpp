#include "tools/Commands.h"
#include "tools/ToolCommon.h"

int FormatCommand(int, char**) { return UsageError("format is not available in this build"); }
