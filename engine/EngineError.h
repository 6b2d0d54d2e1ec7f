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

// A host-file failure: an input/output error with a numeric code.
class EInOutError : public EEngineError
{
public:
  EInOutError(const std::string& message, uint32_t code) : EEngineError(message), Code(code) {}
  uint32_t Code;
};
