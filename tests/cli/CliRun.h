#pragma once
// Runs zarnfeld-cli with standard output and standard error kept apart.
#include <string>
#include <vector>

struct TCliResult
{
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

TCliResult Cli(const std::vector<std::string>& args, const std::string& input = {});

// Runs zarnfeld-cli through its file gate: the signal is sent while the
// program waits before the file-th file it copies (1 for the first), so that
// it always arrives mid-copy, however fast the machine.
TCliResult CliSignalledAtFile(const std::vector<std::string>& args, int file, int signal);

// A command line that must fail with the error (the start of the line).
struct TErrorCase
{
  std::vector<std::string> Args;
  std::string Error;
};

// Exit status 1, nothing on standard output, and one line on standard error
// that begins with the program's name and then error.
void ExpectErrorLine(const TCliResult& result, const std::string& error);
