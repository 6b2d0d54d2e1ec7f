#pragma once
// What a command can end with besides success: a usage error (exit 2, the
// command's usage on stderr) or any other error (exit 1, its message).
#include "volume/EscapedText.h"

#include <cstdint>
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

// A failure the CLI itself finds, its message naming the object:
// "HOSTPATH: reason", "VOLUME: reason".
class ECliError : public std::runtime_error
{
public:
  explicit ECliError(const std::string& message) : std::runtime_error(message) {}
};

// A failure at a path inside the volume; shown as "VOLUME: PATH: reason",
// the path escaped (its names are the volume's bytes).
class EPathError : public ECliError
{
public:
  EPathError(const std::string& path, const std::string& reason)
    : ECliError(EscapedText(path) + ": " + reason), Path(path), Reason(reason)
  {
  }
  std::string Path;
  std::string Reason;
};

// "OBJECT: the system's reason" for a platform failure with its code and errno.
std::string SystemErrorLine(const std::string& object, uint32_t code, int error);
