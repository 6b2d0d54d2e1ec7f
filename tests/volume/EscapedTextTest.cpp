#include "volume/EscapedText.h"
#include "support/Unescape.h"

#include <gtest/gtest.h>

TEST(EscapedText, ShowsWhatGnuLsEscapeStyleShows)
{
  const struct
  {
    std::string Bytes, Text;
  } cases[] = {
    {"plain name.txt", "plain name.txt"},
    {"back\\slash", "back\\\\slash"},
    {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
    {"esc\x1b[2K", "esc\\x1B[2K"},
    {std::string("\0\x01\x1f\x7f", 4), "\\x00\\x01\\x1F\\x7F"},
    {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80"},
    {"latin1 caf\xe9", "latin1 caf\\xE9"},
    {"cut \xe2\x82", "cut \\xE2\\x82"},
    {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
    {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
    {"beyond \xf4\x90\x80\x80", "beyond \\xF4\\x90\\x80\\x80"},
    {"csi \xc2\x9b", "csi \\xC2\\x9B"},
    {"rtl \xe2\x80\xae", "rtl \\xE2\\x80\\xAE"},
    {"a/b", "a/b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapedText(c.Bytes), c.Text);
    EXPECT_EQ(StrictlyUnescaped(EscapedText(c.Bytes)), c.Bytes);
  }
  // In a name (never in a line) a slash is escaped: no name passes for a path.
  EXPECT_EQ(EscapedName("a/b"), "a\\x2Fb");
  for (const std::string& name : HostileNames())
    EXPECT_EQ(StrictlyUnescaped(EscapedName(name)), name);
}

// A line of output: its own backslashes stay, and so do the escapes of the
// names already in it; whatever would split or hide the line is escaped.
TEST(EscapedText, ALineKeepsItsBackslashes)
{
  EXPECT_EQ(EscapedLine(R"(Write \\.\PHYSICALDRIVE0)"), R"(Write \\.\PHYSICALDRIVE0)");
  for (const std::string& name : HostileNames()) {
    const std::string line = "entry '" + EscapedName(name) + "' passed over";
    EXPECT_EQ(EscapedLine(line), line);
  }
  EXPECT_EQ(EscapedLine("two\nlines \x1b[2K\xe9"), "two\\nlines \\x1B[2K\\xE9");
}

// What a user types over a shown name: the escapes are undone, and a
// backslash that starts none is a backslash.
TEST(EscapedText, TypedTextComesBackAsBytes)
{
  const struct
  {
    std::string Text, Bytes;
  } cases[] = {
    {"bad\\xFFname.txt", "bad\xffname.txt"},
    {"lower \\xff", "lower \xff"},
    {"\\\\ \\n \\t", "\\ \n \t"},
    {"C:\\Users", "C:\\Users"},
    {"end\\", "end\\"},
    {"short \\x4", "short \\x4"},
    {"not hex \\xG1", "not hex \\xG1"},
    {"slash \\x2F", "slash /"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UnescapedText(c.Text), c.Bytes) << c.Text;
}
