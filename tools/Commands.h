// The commands of klxqv. Each takes the arguments after its name and returns the exit status:
// 0 success, 1 the library reported a failure, 2 a usage or file error.
#pragma once

int CheckCommand(int argc, char** argv);
int FormatCommand(int argc, char** argv);
int MergeCommand(int argc, char** argv);
int SelectCommand(int argc, char** argv);
int GetCommand(int argc, char** argv);
int SetCommand(int argc, char** argv);
int ConfigCommand(int argc, char** argv);
