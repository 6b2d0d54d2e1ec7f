/*
 * Converts settings text to 32-bit integers, accepting a text only as a whole. Stored text goes to
 * the hexadecimal parser after a 0x prefix and to the decimal one otherwise. Both build the number
 * aside and assign it last, which is how value stays untouched on failure.
 */
#include "settings/IntegerText.h"

namespace {
int HexDigit(QChar c)
{
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9')
    return u - '0';
  if (u >= 'a' && u <= 'f')
    return u - 'a' + 10;
  if (u >= 'A' && u <= 'F')
    return u - 'A' + 10;
  return -1;
}
}

bool HexToInt32(QStringView text, int32_t& value)
{
  // Eight digits fill 32 bits exactly, so the shifts below lose nothing.
  if (text.isEmpty() || text.size() > 8)
    return false;
  uint32_t result = 0;
  for (QChar c : text) {
    const int digit = HexDigit(c);
    if (digit < 0)
      return false;
    result = result << 4 | static_cast<uint32_t>(digit);
  }
  value = static_cast<int32_t>(result);
  return true;
}

bool DecimalToInt32(QStringView text, int32_t& value)
{
  bool negative = false;
  if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
    negative = text.front() == u'-';
    text = text.mid(1);
  }
  if (text.isEmpty())
    return false;
  // The magnitude may reach 2^31 only for a negative number.
  const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : INT32_MAX;
  // Checking the limit after each digit keeps the 64-bit sum far from overflow: "2147483648" is
  // refused, "-2147483648" is accepted.
  int64_t magnitude = 0;
  for (QChar c : text) {
    if (c.unicode() < '0' || c.unicode() > '9')
      return false;
    magnitude = magnitude * 10 + (c.unicode() - '0');
    if (magnitude > limit)
      return false;
  }
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

bool StoredTextToInt32(QStringView text, int32_t& value)
{
  // "0x1F" gives 31. A bare "0x" or a signed "-0x10" takes the decimal path and fails at the x.
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
    return HexToInt32(text.mid(2), value);
  return DecimalToInt32(text, value);
}
