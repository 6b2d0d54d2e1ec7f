// zarnfeld-cli on every volume of the ext4 fixture table: ls -l equals debugfs
// ls -l field for field, cat gives every file's bytes, export gives the tree.
#include "CliRun.h"
#include "Ext4Listing.h"

#include "support/Ext4Fixture.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class Ext4Commands : public testing::TestWithParam<TExt4Variant>
{
protected:
  void SetUp() override { Fixture = &Ext4Fixture(GetParam()); }
  const TExt4Fixture* Fixture = nullptr;
};

TEST_P(Ext4Commands, LsLongListsEveryDirectoryAsDebugfsDoes)
{
  std::vector<std::string> dirs = {"/"};
  for (const auto& item : fs::recursive_directory_iterator(Fixture->Tree))
    if (!item.is_symlink() && item.is_directory())
      dirs.push_back("/" + item.path().lexically_relative(Fixture->Tree).string());
  dirs.push_back("/lost+found");
  for (const std::string& dir : dirs)
    ExpectListingAsDebugfs(Fixture->Image, dir);
}

TEST_P(Ext4Commands, CatGivesEveryFilesBytes)
{
  for (const auto& item : fs::recursive_directory_iterator(Fixture->Tree)) {
    const std::string path = "/" + item.path().lexically_relative(Fixture->Tree).string();
    // The 20,000 empty files of the large directory are listed above; one run each would take minutes.
    if (item.is_symlink() || !item.is_regular_file() || path == std::string("/") + Ext4Paths::Huge ||
        path.rfind(std::string("/") + Ext4Paths::Many + "/", 0) == 0)
      continue;
    TCliResult r = Cli({"cat", Fixture->Image, path});
    EXPECT_EQ(r.ExitCode, 0) << path << ": " << r.Err;
    EXPECT_TRUE(r.Out == ReadHostFile(item.path())) << path;
  }
  // The file past 4 GiB goes through a pipe, not into memory.
  TRunResult huge = ::Run({"sh", "-c", "\"$0\" cat \"$1\" /huge | cmp - \"$2\"", ZARNFELD_CLI, Fixture->Image,
                         (Fixture->Tree / Ext4Paths::Huge).string()});
  EXPECT_EQ(huge.ExitCode, 0) << huge.Output;
}

TEST_P(Ext4Commands, ExportGivesTheTree)
{
  TTempDir dir;
  // Every entry of the root but the 5 GiB file, which export would write out whole.
  for (const auto& item : fs::directory_iterator(Fixture->Tree)) {
    const std::string name = item.path().filename().string();
    if (name == Ext4Paths::Huge)
      continue;
    TCliResult r = Cli({"export", Fixture->Image, "/" + name, dir.Path().string()});
    EXPECT_EQ(r.ExitCode, 0) << name << ": " << r.Err;
  }
  EXPECT_EQ(HostFiles(dir.Path()), HostFiles(Fixture->Tree, Ext4Paths::Huge));
}

INSTANTIATE_TEST_SUITE_P(Variants, Ext4Commands, testing::ValuesIn(Ext4Variants()),
                         [](const auto& test) { return test.param.Name; });

} // namespace
