#include "CliRun.h"
#include "Fixtures.h"

#include "engine/ModeString.h"
#include "support/Run.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::string Field(const std::string& line, size_t index)
{
  size_t start = 0;
  for (size_t i = 0; i < index; ++i)
    start = line.find('\t', start) + 1;
  // The name is the last field and may hold anything but a newline.
  size_t end = index == 6 ? line.size() : line.find('\t', start);
  return line.substr(start, end - start);
}

} // namespace

TEST(CliRead, LsLongMatchesDebugfsOnEveryBlockSizeAndRevision)
{
  for (const TVolumeKind& kind : AllKinds()) {
    SCOPED_TRACE(KindName(kind));
    TTempDir dir;
    std::string image = MakeSampleVolume(dir, kind);
    for (const char* path : {"/", "/sub", "/sub/deeper"}) {
      SCOPED_TRACE(path);
      std::vector<TDebugfsEntry> expected = DebugfsListing(image, path);
      TCliResult r = Cli({"ls", "-la", image, path});
      ASSERT_EQ(r.ExitCode, 0) << r.Err;
      EXPECT_EQ(r.Err, "");
      std::vector<std::string> lines = Lines(r.Out);
      ASSERT_EQ(lines.size(), expected.size()) << r.Out;
      for (size_t i = 0; i < lines.size(); ++i) {
        const TDebugfsEntry& e = expected[i];
        SCOPED_TRACE(e.Name);
        EXPECT_EQ(Field(lines[i], 0), ModeString(static_cast<uint16_t>(e.Mode)));
        EXPECT_EQ(Field(lines[i], 1), std::to_string(e.Links));
        EXPECT_EQ(Field(lines[i], 2), std::to_string(e.Uid));
        EXPECT_EQ(Field(lines[i], 3), std::to_string(e.Gid));
        EXPECT_EQ(Field(lines[i], 4), std::to_string(e.Size));
        EXPECT_EQ(Field(lines[i], 5), std::to_string(e.MTime));
        EXPECT_EQ(Field(lines[i], 6), e.Name);
      }
      // Without -l and -a: the names alone, "." and ".." left out.
      TCliResult plain = Cli({"ls", image, path});
      std::string names;
      for (const TDebugfsEntry& e : expected)
        if (e.Name != "." && e.Name != "..")
          names += e.Name + "\n";
      EXPECT_EQ(plain.Out, names);
    }
  }
}

TEST(CliRead, CatGivesTheHostBytesOfEveryFile)
{
  for (const TVolumeKind& kind : AllKinds()) {
    SCOPED_TRACE(KindName(kind));
    TTempDir dir;
    std::string image = MakeSampleVolume(dir, kind);
    fs::path tree = dir / "tree";
    for (const auto& item : fs::recursive_directory_iterator(tree)) {
      if (!item.is_regular_file() || item.is_symlink())
        continue;
      std::string path = "/" + fs::relative(item.path(), tree).string();
      SCOPED_TRACE(path);
      TCliResult r = Cli({"cat", image, path});
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      EXPECT_TRUE(r.Out == ReadHostFile(item.path())) << r.Out.size() << " bytes";
    }
  }
}

TEST(CliRead, PathComponentsMatchEntriesExactly)
{
  TTempDir dir;
  std::string image = MakeSampleVolume(dir, {1, 1024});
  for (const char* path : {"/sub/inner", "sub/inner", "//sub///inner", "/sub/./inner", "/sub/deeper/../inner",
                           "/../sub/inner"}) {
    SCOPED_TRACE(path);
    TCliResult r = Cli({"cat", image, path});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "inside\n");
  }
  // A file lists itself; the 255-byte name is found whole.
  TCliResult one = Cli({"ls", "-l", image, "/" + std::string(255, 'n')});
  EXPECT_EQ(one.ExitCode, 0) << one.Err;
  EXPECT_EQ(Field(one.Out.substr(0, one.Out.size() - 1), 6), std::string(255, 'n'));
  EXPECT_EQ(Field(one.Out, 4), "9");
}

TEST(CliRead, StatAndSuperPrintTheDumps)
{
  TTempDir dir;
  std::string image = MakeSampleVolume(dir, {1, 2048});
  TCliResult st = Cli({"stat", image, "/hard"});
  ASSERT_EQ(st.ExitCode, 0) << st.Err;
  std::vector<std::string> lines = Lines(st.Out);
  ASSERT_EQ(lines.size(), 15u) << st.Out;
  EXPECT_EQ(lines[0], "INode mode        : 81A4");
  EXPECT_EQ(lines[1], "INode size        : 5");
  EXPECT_EQ(lines[8], "link count        : 2");
  EXPECT_EQ(lines[11].rfind("direct blocks     : ", 0), 0u);

  TCliResult super = Cli({"super", image});
  ASSERT_EQ(super.ExitCode, 0) << super.Err;
  lines = Lines(super.Out);
  ASSERT_EQ(lines.size(), 20u) << super.Out;
  EXPECT_EQ(lines[1], "Blocks count          : 8192");
  EXPECT_EQ(lines[6], "Block size            : 1");
  EXPECT_EQ(lines[19], "Revision level        : 1");
  EXPECT_EQ(super.Err, "");
}

TEST(CliRead, DebugLevelSendsTheLogToStandardError)
{
  TTempDir dir;
  std::string image = MakeSampleVolume(dir, {0, 1024});
  TCliResult quiet = Cli({"ls", image, "/sub"});
  EXPECT_EQ(quiet.Err, "");
  TCliResult medium = Cli({"--debug", "2", "ls", image, "/sub"});
  EXPECT_EQ(medium.Out, quiet.Out);
  EXPECT_NE(medium.Err.find("Found Valid Superblock\n"), std::string::npos) << medium.Err;
  EXPECT_NE(medium.Err.find("1k block size\n"), std::string::npos);
  EXPECT_EQ(medium.Err.find("INode mode        : "), std::string::npos);
  TCliResult high = Cli({"--debug", "high", "ls", image, "/sub"});
  EXPECT_EQ(high.Out, quiet.Out);
  EXPECT_NE(high.Err.find("name     inner "), std::string::npos) << high.Err;
}

TEST(CliRead, ErrorsExitWithStatus1AndOneLine)
{
  TTempDir dir;
  std::string image = MakeSampleVolume(dir, {1, 4096});
  WriteHostFile(dir / "zeros", std::string(8192, '\0'));
  const TErrorCase cases[] = {
    {{"ls", image, "/nope"}, "'/nope' does not exist"},
    {{"ls", image, "/sub/nope/x"}, "'/sub/nope' does not exist"},
    {{"ls", image, "/abcd/x"}, "'/abcd' is not a directory"},
    {{"cat", image, "/sub"}, "'/sub' is not a regular file"},
    {{"cat", image, "/fast"}, "'/fast' is not a regular file"},
    {{"cat", image, "/dev"}, "'/dev' is not a regular file"},
    {{"stat", image, "/Sub"}, "'/Sub' does not exist"},
    {{"super", dir / "missing.img"}, "Error opening device err=2"},
    {{"super", dir / "zeros"}, "Could not find valid Superblock"},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args.back());
    ExpectErrorLine(Cli(c.Args), c.Error + "\n");
  }
}

TEST(CliRead, TheEnginesErrorReportsMakeAListingFail)
{
  TTempDir dir;
  for (const char* name : {"a", "b", "c"})
    WriteHostFile(dir / (std::string("tree/d/") + name), name);
  std::string image = dir / "bad.img";
  MakeExt2(image, "1024", {"-t", "ext2", "-b", "1024"}, dir / "tree");
  // Entry "b" (name length 1, file type 1) gets an inode number past the last.
  std::string bytes = ReadHostFile(image);
  size_t at = bytes.find(std::string("\x01\x01", 2) + "b");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at - 6, 4, std::string("\x3F\x42\x0F\x00", 4));
  WriteHostFile(image, bytes);

  // What can be listed is; the engine's level-0 line is the error.
  TCliResult r = Cli({"ls", image, "/d"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Out, "a\nc\n");
  EXPECT_NE(r.Err.find("zarnfeld-cli: Directory inode "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find(": entry \"b\" names inode 999999 beyond the last inode "), std::string::npos) << r.Err;
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
  // With --debug the line is in the log and not printed a second time.
  TCliResult logged = Cli({"--debug", "0", "ls", image, "/d"});
  EXPECT_EQ(logged.ExitCode, 1);
  EXPECT_EQ(logged.Err.rfind("Directory inode ", 0), 0u) << logged.Err;
  EXPECT_EQ(std::count(logged.Err.begin(), logged.Err.end(), '\n'), 1) << logged.Err;
}
