#pragma once
// Parsing the command line: the options before the command, the command's
// flags and operands. Every mistake is an EUsageError.
#include "cli/Command.h"

#include <string>
#include <vector>

struct TCommandLine
{
  TGlobalOptions Options;
  const TCommand* Command = nullptr; // none with --help alone
  TCommandArgs Args;
  bool Help = false; // --help: the program's help, or the command's when one is named
  bool Version = false;
};

TCommandLine ParseCommandLine(const std::vector<std::string>& argv);

// A command's arguments against its table entry. *help is set by --help and,
// when set (also on entry), the operand count is not checked.
TCommandArgs ParseCommandArgs(const TCommand& command, const std::vector<std::string>& args, bool* help);
