// Every write command on every kind of ext4 volume mke2fs makes is refused
// before anything changes: the image's bytes are the same afterwards, and the
// error names the features that keep writing (or reading) off.
#include "CliRun.h"

#include "volume/Features.h"
#include "support/Ext4Variants.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

std::string Sha256(const std::string& path)
{
  TRunResult r = Run({"sha256sum", path});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  return r.Output.substr(0, 64);
}

class Ext4WriteGate : public testing::TestWithParam<TExt4Variant>
{
};

TEST_P(Ext4WriteGate, EveryWriteCommandIsRefusedAndChangesNoByte)
{
  TTempDir dir;
  WriteHostFile(dir.Path() / "tree" / "file", "some bytes\n");
  WriteHostFile(dir.Path() / "tree" / "sub" / "inner", "inner\n");
  WriteHostFile(dir.Path() / "host" / "new", "new\n");
  const std::string image = dir / "v.img";
  MakeExt4(image, GetParam(), "16384", (dir.Path() / "tree").string());
  const TSuperblock s = SuperblockOf(image);
  const std::string unreadable = FeaturesBlockingReads(s);
  const std::string expected =
    !unreadable.empty() ? "Unsupported filesystem features: " + unreadable
                        : "Writing disabled on " + image + ": the volume has features this program cannot write: " +
                            FeaturesBlockingWrites(s);
  ASSERT_FALSE(FeaturesBlockingWrites(s).empty());
  const std::string before = Sha256(image);
  const std::vector<std::vector<std::string>> commands = {
    {"mkdir", image, "/made"},
    {"import", image, "/", (dir.Path() / "host" / "new").string()},
    {"mv", image, "/file", "renamed"},
    {"rm", image, "/file"},
    {"rm", "-r", image, "/sub"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    TCliResult r = Cli(command);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find(expected), std::string::npos) << r.Err;
    EXPECT_EQ(Sha256(image), before);
  }
}

// ext3 with a clean journal is written like ext2: the others are ext4.
std::vector<TExt4Variant> Ext4Only()
{
  std::vector<TExt4Variant> variants;
  for (const auto& v : Ext4Variants())
    if (v.Name != "ext3")
      variants.push_back(v);
  return variants;
}

INSTANTIATE_TEST_SUITE_P(Mke2fs, Ext4WriteGate, testing::ValuesIn(Ext4Only()),
                         [](const auto& test) { return test.param.Name; });

} // namespace
