// The feature words of ext4 one at a time, on small volumes: each opens, lists
// as debugfs does and reads every file; encrypted data is refused by name.
#include "CliRun.h"
#include "Ext4Listing.h"

#include "support/Pattern.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

struct TFeature
{
  const char* Name;
  const char* Options;             // for mke2fs -O
  std::vector<std::string> Script; // debugfs -w commands run afterwards; VALUE is a 9000-byte host file
};

void PrintTo(const TFeature& feature, std::ostream* out) { *out << feature.Name; }

class Ext4Features : public testing::TestWithParam<TFeature>
{
};

TEST_P(Ext4Features, ListAsDebugfsAndReadEveryFile)
{
  TTempDir dir;
  const fs::path tree = dir.Path() / "tree";
  WriteHostFile(tree / "d" / "MixedCase", "case\n");
  WriteHostFile(tree / "d" / "small", "small\n");
  WriteHostFile(tree / "big", Pattern(70000, 1));
  WriteHostFile(tree / "value", Pattern(9000, 2));
  fs::create_symlink("d/MixedCase", tree / "link");
  const std::string image = dir / "volume.img";
  MakeExt2(image, "16384", {"-t", "ext4", "-O", GetParam().Options}, tree.string());
  for (std::string command : GetParam().Script) {
    if (size_t at = command.find("VALUE"); at != std::string::npos)
      command.replace(at, 5, (tree / "value").string());
    Debugfs(image, command, true);
  }

  for (const char* path : {"/", "/d"})
    ExpectListingAsDebugfs(image, path);
  for (const char* path : {"/d/MixedCase", "/d/small", "/big", "/value"}) {
    TCliResult r = Cli({"cat", image, path});
    EXPECT_EQ(r.ExitCode, 0) << path << ": " << r.Err;
    EXPECT_TRUE(r.Out == ReadHostFile(tree.string() + path)) << path;
  }
  TCliResult link = Cli({"readlink", image, "/link"});
  EXPECT_EQ(link.Out, "d/MixedCase\n") << link.Err;
}

INSTANTIATE_TEST_SUITE_P(
  Words, Ext4Features,
  testing::Values(TFeature{"casefold", "casefold", {"sif /d flags 0x40080000"}}, // names as stored
                  TFeature{"large_dir", "large_dir", {}}, TFeature{"huge_file", "huge_file", {}},
                  TFeature{"dir_nlink", "dir_nlink", {}}, TFeature{"extra_isize", "extra_isize", {}},
                  // A value too large for the inode and its block lives in an inode of its own.
                  TFeature{"ea_inode", "ea_inode", {"ea_set -f VALUE /big user.large"}},
                  TFeature{"verity", "verity", {}}, TFeature{"quota", "quota", {}},
                  TFeature{"project", "project,quota", {}}, TFeature{"orphan_file", "orphan_file", {}},
                  TFeature{"mmp", "mmp", {}}, TFeature{"stable_inodes", "stable_inodes", {}},
                  TFeature{"metadata_csum_seed", "metadata_csum_seed", {}}),
  [](const auto& test) { return std::string(test.param.Name); });

TEST(Ext4Encrypted, DataIsRefusedByNameAndTheRestReads)
{
  TTempDir dir;
  const fs::path tree = dir.Path() / "tree";
  WriteHostFile(tree / "secret", Pattern(5000, 3));
  WriteHostFile(tree / "plain", "plain\n");
  const std::string image = dir / "volume.img";
  MakeExt2(image, "8192", {"-t", "ext4", "-O", "encrypt"}, tree.string());
  Debugfs(image, "sif /secret flags 0x80800", true); // extents and encrypted
  ExpectListingAsDebugfs(image, "/");
  TCliResult secret = Cli({"cat", image, "/secret"});
  EXPECT_EQ(secret.ExitCode, 1);
  EXPECT_NE(secret.Err.find("File is encrypted"), std::string::npos) << secret.Err;
  EXPECT_EQ(secret.Out, "");
  EXPECT_EQ(Cli({"cat", image, "/plain"}).Out, "plain\n");
}

} // namespace
