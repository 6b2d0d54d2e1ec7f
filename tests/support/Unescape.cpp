/*
 * Checks each escape in a text before handing the whole of it to UnescapedText, and supplies
 * awkward names to try it on.
 */
#include "support/Unescape.h"

#include "volume/EscapedText.h"

#include <cctype>
#include <stdexcept>

std::string StrictlyUnescaped(std::string_view text)
{
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\')
      continue;
    if (++i == text.size())
      throw std::invalid_argument("a backslash at the end");
    // The index already stands on the character after the backslash, so the second half of an
    // escaped backslash isn't taken for a new escape.
    if (std::string_view("\\abtnvfr").find(text[i]) != std::string_view::npos)
      continue;
    if (text[i] != 'x')
      throw std::invalid_argument(std::string("unknown escape \\") + text[i]);
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      throw std::invalid_argument("\\x without two hex digits");
    i += 2;
  }
  return UnescapedText(text);
}

std::vector<std::string> HostileNames()
{
  // The C1 name is split into two literals because a hex escape would otherwise swallow the digits
  // of "31m".
  return {
    "innocent\x1b[2K\rREAD-ME-FIRST.txt",
    "new\nline",
    "tab\there",
    "del\x7f",
    "bell\a-bs\b-vt\v-ff\f",
    std::string("nul-free-\x01\x1f"),
    "latin1-caf\xe9",
    "\x80\x81\xfe\xff",
    "bad-utf8-\xc3\x28-\xe2\x82-\xf0\x9f\x98",
    "overlong-\xc0\xaf-surrogate-\xed\xa0\x80",
    "back\\slash",
    "looks-escaped-\\n-\\x41",
    "c1-csi-\xc2\x9b" "31m",
    "rtl-\xe2\x80\xaetxt.exe",
    "caf\xc3\xa9-\xe6\x97\xa5\xe6\x9c\xac-\xf0\x9f\x98\x80",
  };
}
