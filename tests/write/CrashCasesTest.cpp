// Faults that a cut-off write command used to leave, each at every write of a
// small command: a directory destroyed by its own rewrite's freed blocks, an
// entry naming an inode still free on the device; and the volume's clean bit.
#include "volume/LinuxPartition.h"
#include "platform/WriteFault.h"
#include "files/Directory.h"
#include "files/INode.h"
#include "support/Pattern.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"
#include "transfer/ImportData.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr TINodeNo Root(2);

std::vector<std::string> Names(const std::string& image, const std::string& path)
{
  std::vector<std::string> names;
  std::istringstream lines(Debugfs(image, "ls -p " + path));
  std::string line;
  while (std::getline(lines, line)) {
    // /inode/mode/uid/gid/name/size/
    std::vector<std::string> fields;
    std::string field;
    std::istringstream parts(line);
    while (std::getline(parts, field, '/'))
      fields.push_back(field);
    if (fields.size() >= 6 && fields[5] != "." && fields[5] != "..")
      names.push_back(fields[5]);
  }
  return names;
}

// Imports with the device cut off after `cut` writes (negative: never);
// returns the writes asked for.
int64_t Import(const std::string& image, const std::vector<std::pair<std::string, std::string>>& files, int64_t cut,
               TINodeNo directory = TINodeNo())
{
  TMessageRecorder messages;
  TLogRecorder log(dlOff);
  TScopedWriteFault fault(cut < 0 ? INT64_MAX : cut);
  {
    TLinuxPartition volume(image);
    volume.EnableWriting();
    volume.ForceWriting();
    volume.Open();
    for (const auto& [name, host] : files)
      ImportHostFile(volume, directory ? directory : Root, name, host, nullptr);
    volume.Close();
  }
  return DeviceWritesSeen();
}

TINodeNo INodeOf(const std::string& image, const std::string& path)
{
  const std::string out = Debugfs(image, "stat " + path);
  const size_t at = out.find("Inode: ");
  return TINodeNo(at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(out.substr(at + 7))));
}

// A directory of 300 names, into which files are imported: the rewrite frees
// its old blocks, and the files must not get them while the device still
// names them as the directory's.
TEST(CrashCases, AnImportCutOffLeavesTheDirectoryItWentIntoWhole)
{
  TTempDir dir;
  std::vector<std::string> before;
  for (int i = 0; i < 300; ++i) {
    before.push_back("an-existing-entry-" + std::to_string(i));
    WriteHostFile(dir.Path() / "tree/target" / before.back(), "x");
  }
  std::sort(before.begin(), before.end());
  const std::string base = dir / "base.img";
  MakeExt2(base, "8192", {"-t", "ext2", "-b", "1024"}, (dir.Path() / "tree").string());
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 3; ++i) {
    files.emplace_back("new" + std::to_string(i), dir / ("in" + std::to_string(i)));
    WriteHostFile(files.back().second, Pattern(20 * 1024, i));
  }
  const std::string image = dir / "cut.img";
  fs::copy_file(base, image);
  const TINodeNo target = INodeOf(image, "/target");
  const int64_t total = Import(image, files, -1, target);
  ASSERT_GT(total, 10);
  for (int64_t cut = 0; cut < total; cut += 2) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(total));
    fs::copy_file(base, image, fs::copy_options::overwrite_existing);
    Import(image, files, cut, target);
    std::string report;
    EXPECT_TRUE(E2fsckFindsOnlyLeaks(image, &report)) << report;
    std::vector<std::string> names = Names(image, "/target");
    std::vector<std::string> old;
    std::copy_if(names.begin(), names.end(), std::back_inserter(old),
                 [](const std::string& n) { return n.rfind("an-existing-entry-", 0) == 0; });
    std::sort(old.begin(), old.end());
    EXPECT_EQ(old, before);
    if (HasFailure())
      break;
  }
}

// The entry of a new file reaches the device only after its inode and bits:
// otherwise the next import hands the same inode out again, and two names
// share it with one link.
TEST(CrashCases, AnImportCutOffNeverLeavesAnEntryNamingAFreeInode)
{
  TTempDir dir;
  const std::string base = dir / "base.img";
  MakeExt2(base, "4096", {"-t", "ext2", "-b", "1024"});
  WriteHostFile(dir / "first", Pattern(3000, 1));
  WriteHostFile(dir / "second", Pattern(2000, 2));
  const std::string image = dir / "cut.img";
  fs::copy_file(base, image);
  const int64_t total = Import(image, {{"first", dir / "first"}}, -1);
  ASSERT_GT(total, 3);
  for (int64_t cut = 0; cut < total; ++cut) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(total));
    fs::copy_file(base, image, fs::copy_options::overwrite_existing);
    Import(image, {{"first", dir / "first"}}, cut);
    Import(image, {{"second", dir / "second"}}, -1);
    std::string report;
    EXPECT_TRUE(E2fsckFindsOnlyLeaks(image, &report)) << report;
    const TINodeNo first = INodeOf(image, "/first");
    EXPECT_NE(first, INodeOf(image, "/second"));
    EXPECT_EQ(Debugfs(image, "cat /second"), Pattern(2000, 2));
    if (HasFailure())
      break;
  }
}

uint16_t StateOnDisk(const std::string& image)
{
  const std::string bytes = ReadHostFile(image).substr(1024 + 58, 2);
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8);
}

TEST(CleanState, ClearedByTheFirstWriteAndSetAtClose)
{
  TTempDir dir;
  const std::string image = dir / "v.img";
  MakeExt2(image, "4096", {"-t", "ext2", "-b", "1024"});
  WriteHostFile(dir / "f", "bytes");
  TLinuxPartition volume(image);
  volume.EnableWriting();
  volume.Open();
  EXPECT_EQ(StateOnDisk(image), 1);
  ImportHostFile(volume, Root, "f", dir / "f", nullptr);
  EXPECT_EQ(StateOnDisk(image) & 1, 0); // being written
  volume.Close();
  EXPECT_EQ(StateOnDisk(image), 1);
  std::string report;
  EXPECT_TRUE(E2fsckClean(image, &report)) << report;
}

TEST(CleanState, AVolumeThatAsksForACheckOpensReadOnlyUnlessForced)
{
  for (const char* state : {"0", "3"}) {
    SCOPED_TRACE(state);
    TTempDir dir;
    const std::string image = dir / "v.img";
    MakeExt2(image, "4096", {"-t", "ext2", "-b", "1024"});
    Debugfs(image, std::string("ssv state ") + state, true);
    {
      TLogRecorder log(dlOff);
      TLinuxPartition volume(image);
      volume.EnableWriting();
      volume.Open();
      EXPECT_FALSE(volume.IsWritable());
      EXPECT_TRUE(volume.NeedsCheck());
      EXPECT_TRUE(std::any_of(log.Lines.begin(), log.Lines.end(),
                              [](const std::string& l) { return l.find("check it with e2fsck") != std::string::npos; }));
    }
    TLinuxPartition volume(image);
    volume.EnableWriting();
    volume.ForceWriting();
    volume.Open();
    EXPECT_TRUE(volume.IsWritable());
    WriteHostFile(dir / "f", "bytes");
    ImportHostFile(volume, Root, "f", dir / "f", nullptr);
    volume.Close();
    // Forced writing does not make the volume look checked.
    EXPECT_EQ(StateOnDisk(image), std::stoi(state));
  }
}

} // namespace
