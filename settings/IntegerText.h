#pragma once
// The integer texts of stored settings and of the options dialog. Each returns
// false, leaving value alone, when the text does not convert.
#include <QStringView>

#include <cstdint>

// One to eight hexadecimal digits, no prefix or sign, read as a 32-bit
// pattern (FFFFFFFF is -1).
bool HexToInt32(QStringView text, int32_t& value);

// Decimal digits with an optional sign, within the 32-bit range.
bool DecimalToInt32(QStringView text, int32_t& value);

// A stored integer: hexadecimal after "0x" or "0X" when the text is longer
// than those two characters, decimal otherwise.
bool StoredTextToInt32(QStringView text, int32_t& value);
