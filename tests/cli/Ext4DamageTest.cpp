// One byte changed in a copy of a metadata_csum volume: an inode record, an
// extent block, a directory leaf, a hash node; and an extent sent outside the
// volume. Each gives its line naming the object; everything else still reads.
#include "volume/Numbers.h"
#include "CliRun.h"

#include "support/Ext4Fixture.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>

namespace fs = std::filesystem;

namespace {

uint64_t Number(const std::string& text, const std::string& pattern)
{
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern)))
    throw std::runtime_error("no " + pattern + " in " + text.substr(0, 300));
  return std::stoull(m[1].str(), nullptr, 0);
}

void Change(const std::string& image, uint64_t offset, const std::function<void(std::string&)>& edit, size_t count)
{
  std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
  std::string bytes(count, '\0');
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(bytes.data(), static_cast<std::streamsize>(count));
  edit(bytes);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(count));
}

struct TDamage
{
  const char* Name;
  // Changes the image; returns the line it must give and the file that line
  // concerns ("" when none reads differently).
  std::function<std::string(const std::string& image, int blockSize)> Apply;
  bool Error = false; // a level-0 error (data lost) rather than a warning
  const char* Changed = ""; // the one file whose bytes differ afterwards
};

TINodeNo InodeOf(const std::string& image, const std::string& path)
{
  return TINodeNo(static_cast<uint32_t>(Number(Debugfs(image, "stat " + path), "Inode: (\\d+)")));
}

// The first index block of checker's tree (the root is in the inode).
uint64_t CheckerIndexBlock(const std::string& image)
{
  return Number(Debugfs(image, "ex /checker"), R"(\n\s*0/\s*\d+\s+\d+/\s*\d+\s+\d+ -\s+\d+\s+(\d+))");
}

std::vector<uint64_t> DirectoryBlocks(const std::string& image, const std::string& path)
{
  std::vector<uint64_t> blocks;
  std::istringstream in(Debugfs(image, "blocks " + path));
  for (uint64_t b; in >> b;)
    blocks.push_back(b);
  return blocks;
}

const TDamage Damages[] = {
  {"InodeRecord",
   [](const std::string& image, int) {
     const std::string where = Debugfs(image, "imap /large");
     const TINodeNo n = InodeOf(image, "/large");
     // The access time's low byte: the data stays where it was.
     Change(image, Number(where, "block (\\d+)") * 4096 + Number(where, "offset (0x[0-9a-f]+)") + 8,
            [](std::string& b) { b[0] ^= 1; }, 1);
     return "Checksum mismatch in inode " + std::to_string(n.Value());
   }},
  {"ExtentBlock",
   [](const std::string& image, int blockSize) {
     const uint64_t block = CheckerIndexBlock(image);
     // eh_generation: no reader uses it, the checksum covers it.
     Change(image, block * blockSize + 8, [](std::string& b) { b[0] ^= 1; }, 1);
     return "Checksum mismatch in extent block " + std::to_string(block) + " of inode " +
            std::to_string((InodeOf(image, "/checker")).Value());
   }},
  {"DirectoryLeaf",
   [](const std::string& image, int blockSize) {
     const uint64_t block = DirectoryBlocks(image, "/many").at(1);
     Change(image, block * blockSize + blockSize - 1, [](std::string& b) { b[0] ^= 1; }, 1); // its checksum
     return "Checksum mismatch in directory block " + std::to_string(block) + " of inode " +
            std::to_string((InodeOf(image, "/many")).Value());
   }},
  {"HashNode",
   [](const std::string& image, int blockSize) {
     const uint64_t block = DirectoryBlocks(image, "/many").at(0);
     Change(image, block * blockSize + blockSize - 1, [](std::string& b) { b[0] ^= 1; }, 1);
     return "Checksum mismatch in directory block " + std::to_string(block) + " of inode " +
            std::to_string((InodeOf(image, "/many")).Value());
   }},
  {"ExtentOutsideTheVolume",
   [](const std::string& image, int blockSize) {
     const uint64_t index = CheckerIndexBlock(image);
     // The first index entry's leaf, then its third extent's ee_start_hi.
     std::string node(static_cast<size_t>(blockSize), '\0');
     Change(image, index * blockSize, [&](std::string& b) { node = b; }, node.size());
     const uint64_t leaf = static_cast<uint8_t>(node[16]) | static_cast<uint8_t>(node[17]) << 8 |
                           static_cast<uint64_t>(static_cast<uint8_t>(node[18])) << 16 |
                           static_cast<uint64_t>(static_cast<uint8_t>(node[19])) << 24;
     Change(image, leaf * blockSize + 12 + 2 * 12 + 6, [](std::string& b) { b[0] = b[1] = '\xFF'; }, 2);
     return "Extent tree of inode " + std::to_string((InodeOf(image, "/checker")).Value()) + ", block " + std::to_string(leaf) +
            ", extent 2 (file blocks ";
   },
   true, "checker"},
};

class Ext4Damage : public testing::TestWithParam<TDamage>
{
};

TEST_P(Ext4Damage, IsNamedAndEverythingElseReads)
{
  const TExt4Variant& variant = Ext4Variant("ext4_4k");
  const TExt4Fixture& fixture = Ext4Fixture(variant);
  TTempDir dir;
  const std::string image = dir / "damaged.img";
  ASSERT_EQ(::Run({"cp", "--sparse=always", fixture.Image, image}).ExitCode, 0);
  const std::string line = GetParam().Apply(image, 4096);

  // Export everything but the 5 GiB file: the line is shown, the rest is there.
  const fs::path out = dir.Path() / "out";
  fs::create_directories(out);
  std::string errors;
  int failed = 0;
  for (const auto& item : fs::directory_iterator(fixture.Tree)) {
    const std::string name = item.path().filename().string();
    if (name == Ext4Paths::Huge)
      continue;
    TCliResult r = Cli({"export", image, "/" + name, out.string()});
    errors += r.Err;
    failed += r.ExitCode != 0;
  }
  EXPECT_NE(errors.find(line), std::string::npos) << errors;
  // A checksum that does not hold is a warning; data read as zeros an error.
  EXPECT_EQ(failed > 0, GetParam().Error) << errors;
  if (!GetParam().Error) {
    EXPECT_NE(errors.find("warning: " + line), std::string::npos) << errors;
  }
  for (const auto& item : fs::recursive_directory_iterator(fixture.Tree)) {
    const fs::path relative = item.path().lexically_relative(fixture.Tree);
    if (item.is_symlink() || !item.is_regular_file() || relative == Ext4Paths::Huge)
      continue;
    const std::string ours = ReadHostFile(out / relative), theirs = ReadHostFile(item.path());
    if (relative == GetParam().Changed) {
      // Only the extent sent away differs, and reads as zeros.
      ASSERT_EQ(ours.size(), theirs.size());
      size_t differing = 0;
      for (size_t i = 0; i < ours.size(); ++i)
        if (ours[i] != theirs[i]) {
          EXPECT_EQ(ours[i], '\0') << i;
          ++differing;
        }
      EXPECT_GT(differing, 0u);
      EXPECT_LE(differing, 4096u);
    } else {
      EXPECT_TRUE(ours == theirs) << relative;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Copies, Ext4Damage, testing::ValuesIn(Damages),
                         [](const auto& test) { return std::string(test.param.Name); });

} // namespace
