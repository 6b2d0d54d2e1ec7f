// Names an image chose to hide, split or fake output, through every output
// that shows names: the escaped text decodes back to the exact bytes.
#include "CliRun.h"
#include "Fixtures.h"

#include "volume/EscapedText.h"
#include "support/Run.h"
#include "support/Unescape.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace {

// A volume whose root holds a file for every hostile name, and a directory
// of symbolic links whose targets are those names.
std::string HostileVolume(const TTempDir& dir)
{
  // Creates tree as well, which the files below need.
  std::filesystem::create_directories(dir.Path() / "tree" / "links");
  int n = 0;
  for (const std::string& name : HostileNames()) {
    WriteHostFile(dir.Path() / "tree" / name, name);
    // The link's number is the name's position in HostileNames(), and the stat and readlink test
    // finds each target by it. The targets are only stored text; none has to resolve from inside
    // links.
    std::filesystem::create_symlink(name, dir.Path() / "tree" / "links" / std::to_string(n++));
  }
  std::string image = dir / "hostile.img";
  MakeExt2(image, "1024", {"-t", "ext2", "-b", "1024"}, dir / "tree");
  return image;
}

// Each record must end with the separator: "a\nb\n" gives "a" and "b". Text after the last
// separator is left out of the result and reported as a failure. The check is an EXPECT because
// gtest's ASSERT macros cannot be used in a function that returns a value.
std::vector<std::string> Split(const std::string& text, char end)
{
  std::vector<std::string> records;
  size_t start = 0;
  for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + 1)
    records.push_back(text.substr(start, at - start));
  EXPECT_EQ(start, text.size()) << "the last record is not terminated";
  return records;
}

// Nothing a terminal would act on: no control byte but the record separators.
void ExpectOnlyPrintable(const std::string& text, const std::string& allowed)
{
  // Read as unsigned, bytes from 0x80 up do not turn negative and so do not count as below 0x20;
  // names beyond ASCII pass.
  for (unsigned char c : text)
    if ((c < 0x20 || c == 0x7F) && allowed.find(static_cast<char>(c)) == std::string::npos)
      ADD_FAILURE() << "control byte " << int(c) << " in " << text;
}

// The seventh field of an `ls -l` record, which a raw name may split further.
std::string NameField(const std::string& record)
{
  // Steps over six tabs and takes the whole rest, so tabs inside a raw name stay in it.
  size_t at = 0;
  for (int i = 0; i < 6; ++i)
    at = record.find('\t', at) + 1;
  return record.substr(at);
}

// What a plain ls of the root has to show: the hostile names, the lost+found that mke2fs makes and
// the links directory. The entries "." and ".." are not expected.
std::set<std::string> Expected()
{
  std::vector<std::string> names = HostileNames();
  std::set<std::string> set(names.begin(), names.end());
  set.insert("lost+found");
  set.insert("links");
  return set;
}

} // namespace

TEST(CliHostileNames, LsEscapesEachNameAndMinus0GivesThemRaw)
{
  TTempDir dir;
  const std::string image = HostileVolume(dir);

  TCliResult plain = Cli({"ls", image, "/"});
  ASSERT_EQ(plain.ExitCode, 0) << plain.Err;
  ExpectOnlyPrintable(plain.Out, "\n");
  std::set<std::string> decoded;
  for (const std::string& line : Split(plain.Out, '\n'))
    decoded.insert(StrictlyUnescaped(line));
  EXPECT_EQ(decoded, Expected());

  TCliResult longForm = Cli({"ls", "-l", image, "/"});
  ASSERT_EQ(longForm.ExitCode, 0) << longForm.Err;
  ExpectOnlyPrintable(longForm.Out, "\n\t");
  decoded.clear();
  for (const std::string& line : Split(longForm.Out, '\n')) {
    // Six tabs separate seven fields, so a seventh would mean that a tab in a name was printed
    // unescaped.
    ASSERT_EQ(std::count(line.begin(), line.end(), '\t'), 6) << line;
    decoded.insert(StrictlyUnescaped(NameField(line)));
  }
  EXPECT_EQ(decoded, Expected());

  for (const char* flag : {"-0", "--null"}) {
    TCliResult raw = Cli({"ls", flag, image, "/"});
    ASSERT_EQ(raw.ExitCode, 0) << raw.Err;
    // NUL is the one separator that cannot occur in a file name, so raw names holding newlines
    // still split correctly.
    std::vector<std::string> records = Split(raw.Out, '\0');
    EXPECT_EQ(std::set<std::string>(records.begin(), records.end()), Expected()) << flag;
    // The set above would hide a name listed twice; the count does not.
    EXPECT_EQ(records.size(), Expected().size());
  }
  TCliResult rawLong = Cli({"ls", "-l0", image, "/"});
  ASSERT_EQ(rawLong.ExitCode, 0) << rawLong.Err;
  decoded.clear();
  // No count of tabs here, as a raw name may hold some of its own; the records are cut at NUL and
  // the name is whatever follows the sixth tab.
  for (const std::string& record : Split(rawLong.Out, '\0'))
    decoded.insert(NameField(record));
  EXPECT_EQ(decoded, Expected());
}

TEST(CliHostileNames, ErrorsNamingAPathStayOneLine)
{
  TTempDir dir;
  const std::string image = HostileVolume(dir);
  for (const std::string& name : HostileNames()) {
    SCOPED_TRACE(EscapedName(name));
    // Each name is a regular file in the root, so looking for something below it must fail, and
    // the error has to quote the hostile name in the middle of a path.
    TCliResult r = Cli({"cat", image, "/" + name + "/below"});
    EXPECT_EQ(r.ExitCode, 1);
    // The only newline is the one that ends the message. A raw newline in the name would raise the
    // count and could pass for a second message.
    ASSERT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    ExpectOnlyPrintable(r.Err, "\n");
    EXPECT_NE(StrictlyUnescaped(r.Err).find(": /" + name + "/below: Not a directory"), std::string::npos) << r.Err;
  }
}

namespace {

// Each name of an `ls --json` document, as the hex of its bytes after
// Python's json module and surrogateescape.
const char* const JsonNames = R"(
import json, sys
for e in json.load(sys.stdin)["entries"]:
    print(e["name"].encode("utf-8", "surrogateescape").hex())
)";

// Two lower-case digits for each byte, the same form as Python's bytes.hex(): a newline becomes
// "0a". The unsigned char keeps the shift from giving a negative index for bytes from 0x80 up.
std::string Hex(const std::string& bytes)
{
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes)
    hex += {digits[c >> 4], digits[c & 15]};
  return hex;
}

} // namespace

TEST(CliHostileNames, LsJsonParsesAndGivesTheBytesBack)
{
  TTempDir dir;
  const std::string image = HostileVolume(dir);
  TCliResult json = Cli({"ls", "--json", image, "/"});
  ASSERT_EQ(json.ExitCode, 0) << json.Err;
  ExpectOnlyPrintable(json.Out, "\n");
  // The script prints hex so that a name holding a newline still takes one line. Encoding with
  // surrogateescape turns a lone surrogate such as U+DCFF back into the byte 0xff.
  TRunResult parsed = ::Run({"python3", "-c", JsonNames}, json.Out);
  ASSERT_EQ(parsed.ExitCode, 0) << parsed.Output;
  std::set<std::string> expected;
  for (const std::string& name : Expected())
    expected.insert(Hex(name));
  std::vector<std::string> lines = Split(parsed.Output, '\n');
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
}

TEST(CliHostileNames, StatAndReadlinkShowATargetEscapedOrRaw)
{
  TTempDir dir;
  const std::string image = HostileVolume(dir);
  const std::vector<std::string> names = HostileNames();
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(EscapedName(names[i]));
    const std::string link = "/links/" + std::to_string(i);
    TCliResult stat = Cli({"stat", image, link});
    ASSERT_EQ(stat.ExitCode, 0) << stat.Err;
    ExpectOnlyPrintable(stat.Out, "\n");
    const std::string label = "link target       : ";
    const size_t at = stat.Out.find(label);
    ASSERT_NE(at, std::string::npos) << stat.Out;
    // The first newline after the label ends the target, because one inside it must have been
    // escaped. The length is the distance from the label's start to that newline, less the label
    // itself.
    const size_t end = stat.Out.find('\n', at);
    EXPECT_EQ(StrictlyUnescaped(stat.Out.substr(at + label.size(), end - at - label.size())), names[i]);

    TCliResult escaped = Cli({"readlink", image, link});
    EXPECT_EQ(escaped.ExitCode, 0) << escaped.Err;
    // A single record shows that no newline of the target came out raw, and makes the [0] below
    // valid.
    ASSERT_EQ(Split(escaped.Out, '\n').size(), 1u) << escaped.Out;
    EXPECT_EQ(StrictlyUnescaped(Split(escaped.Out, '\n')[0]), names[i]);
    // The raw form is compared whole: the exact target bytes and one closing NUL, with no newline
    // added.
    EXPECT_EQ(Cli({"readlink", "-0", image, link}).Out, names[i] + '\0');
  }
}

// The debug log names every entry it reads: on standard error each line stays
// one line and decodes back to the name.
TEST(CliHostileNames, TheDebugLogOnStandardErrorIsEscaped)
{
  TTempDir dir;
  const std::string image = HostileVolume(dir);
  TCliResult r = Cli({"--debug", "3", "ls", image, "/"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  ExpectOnlyPrintable(r.Err, "\n");
  std::set<std::string> logged;
  for (const std::string& line : Split(r.Err, '\n'))
    if (line.rfind("name     ", 0) == 0)
      logged.insert(StrictlyUnescaped(line.substr(9, line.rfind(' ') - 9)));
  // Only the presence of each hostile name is checked. Other logged entries are allowed, and since
  // the names are in a set, one logged repeatedly still counts as 1.
  for (const std::string& name : HostileNames())
    EXPECT_EQ(logged.count(name), 1u) << EscapedName(name);
}
