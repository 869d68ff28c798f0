#include "tools/Commands.h"
#include "tools/ToolCommon.h"

int GetCommand(int, char**) { return UsageError("get is not available in this build"); }
int SetCommand(int, char**) { return UsageError("set is not available in this build"); }
int ConfigCommand(int, char**) { return UsageError("config is not available in this build"); }
