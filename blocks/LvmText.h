#pragma once
// LVM2's metadata text: sections ("name { ... }") holding values ("key =
// value": a number, a quoted string or a list of them). The text comes from
// a disk, so the parser bounds its size, its depth and its item count.
#include "blocks/BlockSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TLvmValue
{
  enum class TKind { Number, Text, List };
  TKind Kind = TKind::Number;
  int64_t Number = 0;
  std::string Text;
  std::vector<TLvmValue> Items; // a list's values (numbers and strings only)
};

struct TLvmSection
{
  std::string Name;
  std::vector<std::pair<std::string, TLvmValue>> Values;
  std::vector<TLvmSection> Sections;

  const TLvmValue* Find(std::string_view key) const;
  const TLvmSection* Child(std::string_view name) const;
  std::optional<int64_t> Number(std::string_view key) const;
  std::optional<std::string> Text(std::string_view key) const;
  // The strings of a list value ("status = ["READ", "WRITE"]"), empty if none.
  std::vector<std::string> Words(std::string_view key) const;
  bool HasWord(std::string_view key, std::string_view word) const;
};

// Text that does not parse: "line N: what is wrong".
class ELvmTextError : public ESourceError
{
public:
  using ESourceError::ESourceError;
};

// The limits of what is parsed; metadata of real groups stays far below.
inline constexpr size_t LvmTextMaxBytes = 16u << 20;
inline constexpr int LvmTextMaxDepth = 16;
inline constexpr size_t LvmTextMaxItems = 200000;

// Parses a whole text (it may end in NUL bytes, as it lies on disk) into its
// top section, whose Name is empty. Raises ELvmTextError.
TLvmSection ParseLvmText(std::string_view text);
