/*
 * Checks the answers zarnfeld-cli gives from the command line alone: wrong usage, --help and
 * --version. No image is created, and operands such as img are mere words, so an answer that
 * depended on opening a volume would fail here. Mistakes go to standard error with status 2 and
 * leave standard output empty; help and version do the reverse with status 0.
 */
#include "CliRun.h"

#include <gtest/gtest.h>

namespace {

// Says and Usage are searched for anywhere in standard error, so a fragment such as "not 'loud'"
// is enough.
struct TUsageCase
{
  std::vector<std::string> Args;
  std::string Says;  // part of the first stderr line
  std::string Usage; // the usage line that follows
};

// Just the start of the usage line, so it serves both a search and the check that --help begins
// with it.
const std::string Program = "usage: zarnfeld-cli [--debug LEVEL] [--partition N] COMMAND";

} // namespace

TEST(CliUsage, MistakesExitWithStatus2AndAUsageText)
{
  // A mistake in the value of a general option is answered with the usage of the program, even
  // when the option follows the command, as in ls img / --debug. A mistake in a command's own
  // options or operands brings the usage of that command, and so does a general option that does
  // not apply to it, such as --partition for scan.
  const TUsageCase cases[] = {
    {{}, "no command given", Program},
    {{"frobnicate"}, "unknown command 'frobnicate'", Program},
    {{"--bogus", "ls"}, "unknown option '--bogus'", Program},
    {{"--debug"}, "--debug wants a value", Program},
    {{"--debug", "4", "super", "img"}, "--debug wants a level", Program},
    {{"--debug=loud", "super", "img"}, "not 'loud'", Program},
    {{"--partition", "0", "super", "img"}, "--partition wants a partition number", Program},
    {{"--partition", "x1", "super", "img"}, "not 'x1'", Program},
    {{"ls", "img"}, "ls: missing operand", "ls [-l] [-a] [-0] [--json] VOLUME PATH"},
    {{"ls", "-lx", "img", "/"}, "ls: unknown option '-x'", "ls [-l] [-a] [-0] [--json] VOLUME PATH"},
    {{"super", "a", "b"}, "super: too many operands", "super [--json] VOLUME"},
    {{"export", "--txt", "a", "/", "d"}, "export: unknown option '--txt'", "export [-a] [--merge] [--text] [--tar] VOLUME PATH HOSTDIR"},
    {{"import", "img", "/"}, "import: missing operand", "import [-a] [-H] [--replace] [--owner UID:GID] VOLUME DIR HOSTPATH..."},
    {{"mv", "img", "/a"}, "mv: missing operand", "mv VOLUME PATH NEWNAME"},
    {{"rm", "-R", "img", "/a"}, "rm: unknown option '-R'", "rm [-r] VOLUME PATH"},
    {{"--partition", "1", "scan"}, "scan: --partition does not apply", "scan [--layout] [--json] [DISK...]"},
    {{"scan", "--partition=1"}, "scan: --partition does not apply", "scan [--layout] [--json] [DISK...]"},
    {{"ls", "img", "/", "--debug"}, "--debug wants a value", Program},
    {{"--lv", "vg", "ls", "img", "/"}, "--lv wants a volume group and a logical volume (VG/LV), not 'vg'", Program},
    {{"ls", "--lv", "vg/a/b", "img", "/"}, "not 'vg/a/b'", Program},
    {{"--lv", "vg/root", "scan"}, "scan: --lv does not apply", "scan [--layout] [--json] [DISK...]"},
    {{"scan", "--with", "b.img"}, "scan: --with does not apply", "scan [--layout] [--json] [DISK...]"},
    {{"ls", "--key-file", "k", "--passphrase-file", "p", "img", "/"},
     "--passphrase-file and --key-file cannot be given together", Program},
  };
  for (const TUsageCase& c : cases) {
    std::string joined;
    for (const auto& a : c.Args)
      joined += a + " ";
    SCOPED_TRACE(joined);
    TCliResult r = Cli(c.Args);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err.rfind("zarnfeld-cli: ", 0), 0u) << r.Err;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(c.Usage), std::string::npos) << r.Err;
  }
}

TEST(CliUsage, HelpForTheProgramAndEachCommand)
{
  TCliResult program = Cli({"--help"});
  EXPECT_EQ(program.ExitCode, 0);
  EXPECT_EQ(program.Err, "");
  EXPECT_EQ(program.Out.rfind(Program, 0), 0u);
  for (const char* name : {"ls", "stat", "readlink", "super", "cat", "export", "import", "mkdir", "rm", "mv", "scan"}) {
    SCOPED_TRACE(name);
    // The name must start an indented line and be followed by a space, so ls is not found inside a
    // longer word.
    EXPECT_NE(program.Out.find(std::string("\n  ") + name + " "), std::string::npos);
    for (const std::vector<std::string>& args : {std::vector<std::string>{name, "--help"},
                                                 std::vector<std::string>{"--help", name}}) {
      TCliResult r = Cli(args);
      EXPECT_EQ(r.ExitCode, 0);
      EXPECT_EQ(r.Err, "");
      // The text stops before --partition, which scan does not accept.
      EXPECT_EQ(r.Out.rfind("usage: zarnfeld-cli [--debug LEVEL] ", 0), 0u) << r.Out;
      EXPECT_NE(r.Out.find(std::string(" ") + name + " "), std::string::npos) << r.Out;
    }
  }
}

TEST(CliUsage, VersionNamesTheProgramAndTheProjectVersion)
{
  // The second form shows that --version wins over a command: ls is not run, or it would fail on
  // img.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"},
                                               std::vector<std::string>{"--version", "ls", "img", "/"}}) {
    TCliResult r = Cli(args);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out.rfind(std::string("zarnfeld-cli (Zarnfeld) ") + ZARNFELD_VERSION + "\n", 0), 0u) << r.Out;
  }
}
