/*
 * Builds JSON text by appending to one string, with commas placed by state and not by the caller.
 * Each value or key passes through BeforeValue, which consults AfterKey and the innermost entry of
 * First. Begin and End calls must pair up, since each End pops what its Begin pushed.
 */
#include "cli/Json.h"

#include "volume/EscapedText.h"

#include <cstdio>

namespace {

void AppendUnicodeEscape(std::string& out, unsigned value)
{
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", value);
  out += text;
}

} // namespace

// For {"a":1,"b":2}: key a finds First true and clears it, 1 finds AfterKey set and adds nothing,
// key b finds First false and adds the comma.
void TJsonWriter::BeforeValue()
{
  if (AfterKey) {
    AfterKey = false;
    return;
  }
  if (!First.empty()) {
    if (!First.back())
      Out += ',';
    First.back() = false;
  }
}

TJsonWriter& TJsonWriter::BeginObject()
{
  // Must precede the push, so that the comma is decided by the enclosing level.
  BeforeValue();
  Out += '{';
  First.push_back(true);
  return *this;
}

TJsonWriter& TJsonWriter::EndObject()
{
  Out += '}';
  First.pop_back();
  return *this;
}

TJsonWriter& TJsonWriter::BeginArray()
{
  BeforeValue();
  Out += '[';
  First.push_back(true);
  return *this;
}

TJsonWriter& TJsonWriter::EndArray()
{
  Out += ']';
  First.pop_back();
  return *this;
}

TJsonWriter& TJsonWriter::Key(std::string_view key)
{
  String(key);
  Out += ':';
  AfterKey = true;
  return *this;
}

TJsonWriter& TJsonWriter::String(std::string_view bytes)
{
  BeforeValue();
  Out += '"';
  for (size_t i = 0; i < bytes.size();) {
    char32_t c = 0;
    const size_t length = Utf8Sequence(bytes, i, &c);
    if (length == 0) {
      AppendUnicodeEscape(Out, 0xDC00 + static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      Out += '\\';
      Out += static_cast<char>(c);
    } else if (c == '\n') {
      Out += "\\n";
    } else if (c == '\t') {
      Out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      AppendUnicodeEscape(Out, static_cast<unsigned>(c));
    } else {
      Out.append(bytes.substr(i, length));
    }
    i += length;
  }
  Out += '"';
  return *this;
}

TJsonWriter& TJsonWriter::Number(int64_t value)
{
  BeforeValue();
  Out += std::to_string(value);
  return *this;
}

TJsonWriter& TJsonWriter::Unsigned(uint64_t value)
{
  BeforeValue();
  Out += std::to_string(value);
  return *this;
}

TJsonWriter& TJsonWriter::Bool(bool value)
{
  BeforeValue();
  Out += value ? "true" : "false";
  return *this;
}

TJsonWriter& TJsonWriter::Null()
{
  BeforeValue();
  Out += "null";
  return *this;
}

std::string TJsonWriter::Text() const { return First.empty() ? Out + "\n" : Out; }
