#pragma once
// Errors raised by the engine carry the message text shown to the user.
#include <cstdint>
#include <stdexcept>
#include <string>

class EEngineError : public std::runtime_error
{
public:
  explicit EEngineError(const std::string& message) : std::runtime_error(message) {}
};

// The device or image of a volume did not open ("Error opening device"), with
// what the front ends need to say which and why: the path, the platform code
// and the errno behind it (0 when there was none).
class EDeviceOpenError : public EEngineError
{
public:
  EDeviceOpenError(const std::string& path, uint32_t code, int error)
    : EEngineError("Error opening device"), Path(path), Code(code), Errno(error)
  {
  }
  std::string Path;
  uint32_t Code;
  int Errno;
};

// A host-file failure: an input/output error with a numeric code.
class EInOutError : public EEngineError
{
public:
  EInOutError(const std::string& message, uint32_t code) : EEngineError(message), Code(code) {}
  uint32_t Code;
};

// Logs text at level 0 (the error's own line), then raises it.
[[noreturn]] void RaiseLogged(const std::string& text);
