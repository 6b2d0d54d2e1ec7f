/*
 * Turns arbitrary bytes into text fit for display, and escaped text back into bytes. The three
 * Escaped functions share one loop that steps through the input by UTF-8 sequence: well-formed
 * characters pass, while stray bytes, controls and characters that act on the display become
 * backslash escapes. UnescapedText reverses EscapedText and EscapedName, but not EscapedLine,
 * which leaves backslashes single.
 */
#include "volume/EscapedText.h"

// Returns the length of the sequence at text[at], or 0 if it is malformed, in which case codePoint
// is left untouched. The position must lie inside the text, since the lead byte is read without a
// check.
size_t Utf8Sequence(std::string_view text, size_t at, char32_t* codePoint)
{
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length;
  char32_t c, least;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // The lead gives the top bits and each following byte six more: C3 A9 starts with 3 and ends
    // as (3 << 6) | 0x29 = U+00E9. The value in least is the smallest that needs this length.
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size())
    return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80)
      return 0;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past Unicode's end: E0 80 80 decodes to 0, below
  // 0x800, and ED A0 80 to the surrogate U+D800.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  *codePoint = c;
  return length;
}

namespace {

void AppendHex(std::string& out, unsigned char byte)
{
  static const char digits[] = "0123456789ABCDEF";
  out += "\\x";
  out += digits[byte >> 4];
  out += digits[byte & 0xF];
}

// Characters a terminal or a viewer may act on instead of showing: the C1
// controls (some terminals take U+009B as a control sequence), the line and
// paragraph separators, the marks and overrides that reorder text.
bool ActsOnText(char32_t c)
{
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

enum class TEscape { Text, Name, Line };

std::string Escaped(std::string_view bytes, TEscape kind)
{
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    char32_t c = 0;
    const size_t length = Utf8Sequence(bytes, i, &c);
    if (length == 0) {
      // Only this one byte is escaped and the scan resumes at the next, so a valid character right
      // after a stray byte is kept.
      AppendHex(out, b);
      ++i;
      continue;
    }
    if (length > 1) {
      // Each byte of the character is escaped, not its code point: U+009B comes out as \xC2\x9B,
      // which unescapes to the same two bytes.
      if (ActsOnText(c))
        for (size_t k = 0; k < length; ++k)
          AppendHex(out, static_cast<unsigned char>(bytes[i + k]));
      else
        out.append(bytes.substr(i, length));
      i += length;
      continue;
    }
    switch (b) {
    // Doubling keeps a real backslash apart from one that starts an escape. A line may already
    // hold escapes, and doubling would escape them again.
    case '\\': out += kind == TEscape::Line ? "\\" : "\\\\"; break;
    case '\a': out += "\\a"; break;
    case '\b': out += "\\b"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\v': out += "\\v"; break;
    case '\f': out += "\\f"; break;
    case '\r': out += "\\r"; break;
    default:
      // In a name a slash would read as a path separator, so it becomes \x2F.
      if (b < 0x20 || b == 0x7F || (kind == TEscape::Name && b == '/'))
        AppendHex(out, b);
      else
        out += static_cast<char>(b);
    }
    ++i;
  }
  return out;
}

} // namespace

std::string EscapedText(std::string_view bytes) { return Escaped(bytes, TEscape::Text); }

std::string EscapedLine(std::string_view line) { return Escaped(line, TEscape::Line); }

std::string EscapedName(std::string_view name) { return Escaped(name, TEscape::Name); }

namespace {

int HexDigit(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// The byte the escape at text[at] (a backslash) stands for and its length,
// or 0 when there is none.
size_t Unescape(std::string_view text, size_t at, char* byte)
{
  if (at + 1 >= text.size())
    return 0;
  switch (text[at + 1]) {
  case '\\': *byte = '\\'; return 2;
  case 'a': *byte = '\a'; return 2;
  case 'b': *byte = '\b'; return 2;
  case 't': *byte = '\t'; return 2;
  case 'n': *byte = '\n'; return 2;
  case 'v': *byte = '\v'; return 2;
  case 'f': *byte = '\f'; return 2;
  case 'r': *byte = '\r'; return 2;
  case 'x': break;
  default: return 0;
  }
  // Both hex digits must be there: in a text of four characters, \x2F at 0 just fits, as 0 + 3 <
  // 4.
  if (at + 3 >= text.size())
    return 0;
  const int high = HexDigit(text[at + 2]), low = HexDigit(text[at + 3]);
  if (high < 0 || low < 0)
    return 0;
  *byte = static_cast<char>(high * 16 + low);
  return 4;
}

} // namespace

std::string UnescapedText(std::string_view text)
{
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char byte;
    const size_t length = text[i] == '\\' ? Unescape(text, i, &byte) : 0;
    // A backslash that starts no known escape is kept as it is, and so is what follows: \q stays
    // two characters, and so does a cut-off \x.
    if (length == 0) {
      bytes += text[i++];
      continue;
    }
    bytes += byte;
    i += length;
  }
  return bytes;
}
