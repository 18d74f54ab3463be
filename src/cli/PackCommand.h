// pelkran-cli pack: a folder packed into the archives a game loads.
#pragma once

#include <string>
#include <vector>

// The usage lines of the command, for the tool's help.
extern const char* const kPackUsage;
// Runs "pack" with its arguments (Args[0] is "pack"); returns the exit status.
int PackCommand(const std::vector<std::string>& Args);
