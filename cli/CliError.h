#pragma once
// What a command can end with besides success: a usage error (exit 2, the
// command's usage on stderr) or any other error (exit 1, its message).
#include <stdexcept>
#include <string>

enum TExitCode { ExitSuccess = 0, ExitError = 1, ExitUsage = 2 };

class EUsageError : public std::runtime_error
{
public:
  // Command is empty for the program's own usage.
  EUsageError(const std::string& command, const std::string& message)
    : std::runtime_error(message), Command(command)
  {
  }
  std::string Command;
};

// A failure the CLI itself finds (no such entry, not a directory, ...).
class ECliError : public std::runtime_error
{
public:
  explicit ECliError(const std::string& message) : std::runtime_error(message) {}
};
