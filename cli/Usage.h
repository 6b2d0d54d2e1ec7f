#pragma once
// The help and usage texts, made from the command table.
#include "cli/Command.h"

#include <string>

std::string ProgramHelp();
std::string CommandHelp(const TCommand& command);
// Short text after a usage error: the usage line(s) and where to find more.
std::string UsageText(const TCommand* command);
// "zarnfeld-cli (Zarnfeld) 0.1" and the licence line, for --version.
std::string VersionText();
