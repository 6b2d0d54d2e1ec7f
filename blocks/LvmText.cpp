/*
 * Turns metadata text into a tree of sections by recursive descent, and looks values up in that
 * tree. ParseLvmText runs a parser made for that one text; its methods share a cursor, a line
 * counter and an item counter, and an error throws with the line reached, so no partial tree is
 * returned. The lookups treat a missing key and a value of another kind alike, giving a null
 * pointer, an empty optional or an empty list.
 */
#include "blocks/LvmText.h"

#include <cctype>
#include <limits>

namespace {

class TParser
{
public:
  explicit TParser(std::string_view text) : Text(text) {}

  TLvmSection Top()
  {
    if (Text.size() > LvmTextMaxBytes)
      Fail("the text is larger than " + std::to_string(LvmTextMaxBytes) + " bytes");
    TLvmSection top;
    Items(top, 0);
    // Items stops only at the end or at a '}', so anything left here is a brace that closes
    // nothing.
    if (!AtEnd())
      Fail("'}' without a section");
    return top;
  }

private:
  // Leaves the closing '}' unread: the caller that took the '{' takes it, and Top treats it as an
  // error.
  void Items(TLvmSection& section, int depth)
  {
    for (;;) {
      Skip();
      // Must follow Skip, which may shorten Text when it meets the closing NUL bytes.
      if (AtEnd() || Peek() == '}')
        return;
      std::string key = Key();
      // List elements are counted on top of their key, so "a = [1, 2]" uses three items.
      Count();
      Skip();
      if (Take('{')) {
        // The top section is depth 0, so named sections can nest 15 levels below it. This bounds
        // the recursion.
        if (depth + 1 >= LvmTextMaxDepth)
          Fail("sections nest deeper than " + std::to_string(LvmTextMaxDepth));
        TLvmSection child;
        child.Name = std::move(key);
        Items(child, depth + 1);
        Skip();
        if (!Take('}'))
          Fail("section " + child.Name + " is not closed");
        section.Sections.push_back(std::move(child));
      } else if (Take('=')) {
        Skip();
        // A repeated key is kept as another entry; Find returns the first.
        section.Values.emplace_back(std::move(key), Value(true));
      } else {
        Fail("'=' or '{' expected after " + key);
      }
    }
  }

  // Elements are read with listAllowed false, so a list inside a list ends up in Integer and fails
  // there, as does a comma just before ']'.
  TLvmValue Value(bool listAllowed)
  {
    TLvmValue value;
    if (listAllowed && Take('[')) {
      value.Kind = TLvmValue::TKind::List;
      Skip();
      if (Take(']'))
        return value;
      for (;;) {
        Skip();
        Count();
        value.Items.push_back(Value(false));
        Skip();
        if (Take(']'))
          return value;
        if (!Take(','))
          Fail("',' or ']' expected in a list");
      }
    }
    if (Take('"')) {
      value.Kind = TLvmValue::TKind::Text;
      value.Text = Quoted();
      return value;
    }
    value.Kind = TLvmValue::TKind::Number;
    value.Number = Integer();
    return value;
  }

  // Starts after the opening quote, which Value has taken.
  std::string Quoted()
  {
    std::string out;
    for (;;) {
      if (AtEnd())
        Fail("a string is not closed");
      char c = Text[At++];
      if (c == '"')
        return out;
      // The character after a backslash is taken literally: \" gives a quote and \n gives the
      // letter n.
      if (c == '\\') {
        if (AtEnd())
          Fail("a string is not closed");
        c = Text[At++];
      }
      if (c == '\n')
        ++Line;
      out += c;
    }
  }

  int64_t Integer()
  {
    const bool negative = Take('-');
    if (AtEnd() || !std::isdigit(static_cast<unsigned char>(Peek())))
      Fail("a value expected");
    uint64_t n = 0;
    while (!AtEnd() && std::isdigit(static_cast<unsigned char>(Peek()))) {
      const auto digit = static_cast<uint64_t>(Text[At++] - '0');
      // Tests before multiplying, so n never passes the largest int64_t: after 922337203685477580
      // a 7 still fits and an 8 fails.
      if (n > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - digit) / 10)
        Fail("a number is too large");
      n = n * 10 + digit;
    }
    // A fraction (lvm.conf allows them; metadata has none) is dropped.
    if (Take('.'))
      while (!AtEnd() && std::isdigit(static_cast<unsigned char>(Peek())))
        ++At;
    // n fits int64_t, so neither the cast nor the negation can overflow.
    const auto value = static_cast<int64_t>(n);
    return negative ? -value : value;
  }

  std::string Key()
  {
    const size_t start = At;
    while (!AtEnd() && IsKeyChar(Peek()))
      ++At;
    if (At == start)
      Fail("a name expected");
    return std::string(Text.substr(start, At - start));
  }

  static bool IsKeyChar(char c)
  {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '+';
  }

  // Blanks, line ends and comments; NUL bytes end the text.
  void Skip()
  {
    while (At < Text.size()) {
      const char c = Text[At];
      if (c == '\0') {
        // Only NUL bytes may follow the first one. Cutting Text there makes AtEnd true for every
        // later step.
        for (size_t i = At; i < Text.size(); ++i)
          if (Text[i] != '\0')
            Fail("bytes after the end of the text");
        Text = Text.substr(0, At);
        return;
      }
      if (c == '#') {
        // Stops before the line end, so that the branch below counts the line.
        while (At < Text.size() && Text[At] != '\n')
          ++At;
      } else if (c == '\n') {
        ++Line;
        ++At;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++At;
      } else {
        return;
      }
    }
  }

  // The count runs over the whole text, not per section, so it bounds the size of the whole tree.
  void Count()
  {
    if (++ItemCount > LvmTextMaxItems)
      Fail("more than " + std::to_string(LvmTextMaxItems) + " items");
  }

  bool AtEnd() const { return At >= Text.size(); }
  // Callers check AtEnd first; there is no bounds check here.
  char Peek() const { return Text[At]; }
  // Moves the cursor only on a match, so callers can try one character after another.
  bool Take(char c)
  {
    if (AtEnd() || Text[At] != c)
      return false;
    ++At;
    return true;
  }

  [[noreturn]] void Fail(const std::string& what) const
  {
    throw ELvmTextError("line " + std::to_string(Line) + ": " + what);
  }

  // A view, so the caller's text must outlive the parser.
  std::string_view Text;
  size_t At = 0;
  size_t Line = 1;
  size_t ItemCount = 0;
};

} // namespace

// The pointer leads into Values, so it holds only while the section lives and its values are not
// changed.
const TLvmValue* TLvmSection::Find(std::string_view key) const
{
  for (const auto& [name, value] : Values)
    if (name == key)
      return &value;
  return nullptr;
}

const TLvmSection* TLvmSection::Child(std::string_view name) const
{
  for (const auto& section : Sections)
    if (section.Name == name)
      return &section;
  return nullptr;
}

std::optional<int64_t> TLvmSection::Number(std::string_view key) const
{
  const TLvmValue* value = Find(key);
  if (!value || value->Kind != TLvmValue::TKind::Number)
    return std::nullopt;
  return value->Number;
}

std::optional<std::string> TLvmSection::Text(std::string_view key) const
{
  const TLvmValue* value = Find(key);
  if (!value || value->Kind != TLvmValue::TKind::Text)
    return std::nullopt;
  return value->Text;
}

// Elements that are not strings are dropped, and a plain string value is not taken as a list of
// one.
std::vector<std::string> TLvmSection::Words(std::string_view key) const
{
  std::vector<std::string> words;
  if (const TLvmValue* value = Find(key); value && value->Kind == TLvmValue::TKind::List)
    for (const auto& item : value->Items)
      if (item.Kind == TLvmValue::TKind::Text)
        words.push_back(item.Text);
  return words;
}

bool TLvmSection::HasWord(std::string_view key, std::string_view word) const
{
  for (const auto& w : Words(key))
    if (w == word)
      return true;
  return false;
}

TLvmSection ParseLvmText(std::string_view text)
{
  return TParser(text).Top();
}
