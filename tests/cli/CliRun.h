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
