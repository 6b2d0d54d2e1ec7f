// Imports with Replace: a file takes the place of the entry of its name, the
// old inode goes with its last link, a folder merges into a folder, and a
// file and a folder never replace each other.
#include "TransferFixture.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "files/INode.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"
#include "transfer/ImportData.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class ImportReplace : public testing::Test
{
protected:
  // Prepares both sides: the tree called old becomes the content of the volume, and the one called
  // new is what the tests import over it. clash and clashdir are a file on one side and a folder
  // on the other.
  void SetUp() override
  {
    const fs::path old = Work.Path() / "old";
    WriteHostFile(old / "file", Pattern(20000, 1));
    WriteHostFile(old / "folder/inner", "old inner");
    WriteHostFile(old / "folder/kept", "kept");
    WriteHostFile(old / "clash", "a file");
    fs::create_directories(old / "clashdir");
    MakeExt2(Image, "8192", {"-t", "ext2", "-b", "1024"}, old.string());
    Debugfs(Image, "ln /file /second", true);
    // The ln of debugfs adds a name without raising the link count, so the count is set by hand;
    // otherwise e2fsck would object before any import had run.
    Debugfs(Image, "sif /file links_count 2", true);
    WriteHostFile(New / "file", "new bytes");
    WriteHostFile(New / "folder/inner", "new inner");
    WriteHostFile(New / "folder/added", "added");
    fs::create_directories(New / "clash");
    WriteHostFile(New / "clashdir", "a file");
  }

  // Imports host/name into the root with Replace, the volume closed after.
  void Import(const std::string& name)
  {
    TLogRecorder log(dlOff);
    TLinuxPartition volume(Image);
    volume.EnableWriting();
    volume.Open();
    TImportSession session(TImportOptions{false, true, {}});
    Made = ImportHostEntry(volume, TINodeNo(2), name, New / name, nullptr, session);
    // Closed before the log is copied, so that messages from the closing are kept too, and before
    // debugfs or e2fsck read the image.
    volume.Close();
    Log.clear();
    for (const std::string& line : log.Lines)
      Log += line + "\n";
  }

  void ExpectClean()
  {
    std::string report;
    EXPECT_TRUE(E2fsckClean(Image, &report)) << report;
  }

  // Comes first because Image and New are built from it.
  TTempDir Work;
  const std::string Image = Work / "volume.img";
  const fs::path New = Work.Path() / "new";
  TINodeNo Made;
  std::string Log;
};

TEST_F(ImportReplace, AFileTakesThePlaceOfItsNameAndTheOldInodeKeepsItsOtherLink)
{
  Import("file");
  ExpectClean();
  EXPECT_EQ(Debugfs(Image, "cat /file"), "new bytes");
  EXPECT_EQ(Debugfs(Image, "cat /second"), Pattern(20000, 1));
  // The count fell from 2 to 1: only the replaced name let go of the old inode.
  EXPECT_NE(Debugfs(Image, "stat /second").find("Links: 1"), std::string::npos);
  // Replaced again, the old inode loses its last link and its blocks.
  WriteHostFile(New / "second", "small");
  Import("second");
  // Blocks still marked as used after the last link went would show up here.
  ExpectClean();
  EXPECT_EQ(Debugfs(Image, "cat /second"), "small");
  EXPECT_EQ(Debugfs(Image, "cat /file"), "new bytes");
}

TEST_F(ImportReplace, AFolderMergesIntoTheFolderOfItsName)
{
  Import("folder");
  ExpectClean();
  EXPECT_EQ(Debugfs(Image, "cat /folder/inner"), "new inner");
  EXPECT_EQ(Debugfs(Image, "cat /folder/added"), "added");
  // kept has no counterpart on the host, so the merge must leave it alone.
  EXPECT_EQ(Debugfs(Image, "cat /folder/kept"), "kept");
}

TEST_F(ImportReplace, AFileAndAFolderNeverReplaceEachOther)
{
  for (const char* name : {"clash", "clashdir"}) {
    SCOPED_TRACE(name);
    Import(name);
    // With Replace on, a clash of types is reported by inode 0 and a log line, not by an
    // exception.
    EXPECT_EQ(Made, 0u);
    EXPECT_NE(Log.find("Not replaced"), std::string::npos) << Log;
    ExpectClean();
  }
  EXPECT_EQ(Debugfs(Image, "cat /clash"), "a file");
  EXPECT_NE(Debugfs(Image, "stat /clashdir").find("Type: directory"), std::string::npos);
}

TEST_F(ImportReplace, WithoutItANameThatIsThereIsRefused)
{
  TLinuxPartition volume(Image);
  volume.EnableWriting();
  volume.Open();
  // A default session does not replace, and here the refusal is an exception. The old content must
  // be untouched afterwards.
  TImportSession session;
  EXPECT_THROW(ImportHostEntry(volume, TINodeNo(2), "file", New / "file", nullptr, session), EEngineError);
  volume.Close();
  ExpectClean();
  EXPECT_EQ(Debugfs(Image, "cat /file"), Pattern(20000, 1));
}

} // namespace
