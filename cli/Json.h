#pragma once
// One JSON document for --json. Strings are bytes from the volume or the
// host: valid UTF-8 is kept, each byte that is not is written as the lone
// surrogate U+DC80 + byte (\udcXX), as Python's "surrogateescape" decodes
// it, so that json.loads(...).encode("utf-8", "surrogateescape") gives the
// exact bytes back.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TJsonWriter
{
public:
  TJsonWriter& BeginObject();
  TJsonWriter& EndObject();
  TJsonWriter& BeginArray();
  TJsonWriter& EndArray();
  TJsonWriter& Key(std::string_view key);
  TJsonWriter& String(std::string_view bytes);
  TJsonWriter& Number(int64_t value);
  TJsonWriter& Unsigned(uint64_t value);
  TJsonWriter& Bool(bool value);
  TJsonWriter& Null();

  // The document so far, ended by a newline once it is complete.
  std::string Text() const;

private:
  void BeforeValue();
  std::string Out;
  std::vector<bool> First; // per open object or array: no member written yet
  bool AfterKey = false;
};
