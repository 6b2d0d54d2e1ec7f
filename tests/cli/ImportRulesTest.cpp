// What an import keeps of a host entry, as cp has it: links named on the
// command line, set-id bits and the owner, times outside 1970 to 2038.
#include "CliRun.h"

#include "support/Run.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Sets access and modification time alike, in whole seconds, and on a link itself rather than its
// target. A failed ASSERT leaves only this function; the calling test runs on.
void SetHostTime(const std::string& path, time_t when)
{
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// What debugfs prints for the inode. For a path that does not exist the text holds "not found",
// which the tests use to show that nothing was created.
std::string Stat(const std::string& image, const std::string& path) { return Debugfs(image, "stat " + path); }

} // namespace

TEST(CliImport, ALinkNamedOnTheCommandLineIsNeverFollowed)
{
  TTempDir dir;
  const std::string image = dir / "v.img";
  MakeExt2(image, "8192", {"-t", "ext2"});
  WriteHostFile(dir / "secret", "not for the image");
  fs::create_symlink(dir / "secret", dir / "link");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "folder", dir / "folder-link");

  // Neither -a nor -H is given, so both links are passed over: that is counted on standard error
  // but is no failure, and the exit code stays 0.
  TCliResult r = Cli({"import", image, "/", dir / "link", dir / "folder-link"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Err, "zarnfeld-cli: 2 entries passed over: 2 symbolic links\n");
  EXPECT_NE(Stat(image, "/link").find("not found"), std::string::npos);
  EXPECT_NE(Stat(image, "/folder-link").find("not found"), std::string::npos);

  // With -a the link itself is stored. The name is still free, because the import above created
  // nothing.
  r = Cli({"import", "-a", image, "/", dir / "link"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(Stat(image, "/link").find("Type: symlink"), std::string::npos) << Stat(image, "/link");

  // With -H the link is followed: the entry takes the link's name and the folder's type.
  r = Cli({"import", "-H", image, "/", dir / "folder-link"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(Stat(image, "/folder-link").find("Type: directory"), std::string::npos);
  std::string report;
  EXPECT_TRUE(E2fsckClean(image, &report)) << report;
}

// cp drops the set-id bits where it does not keep the owner; cp -a and tar -p
// run by root keep both.
TEST(CliImport, SetIdBitsGoWithTheOwner)
{
  if (::geteuid() != 0)
    GTEST_SKIP() << "only root gives a host file another owner";
  TTempDir dir;
  WriteHostFile(dir / "tool", "#!/bin/sh\n");
  // The owner has to be set before the mode, since chown can clear the set-id bits that chmod is
  // about to give.
  ASSERT_EQ(::chown((dir / "tool").c_str(), 1001, 1001), 0);
  ASSERT_EQ(::chmod((dir / "tool").c_str(), 04755), 0);
  // The last two rows end with the same owner, 0:0, and differ only in the mode: the set-id bit
  // stays because of -a, not because of which owner results.
  const struct
  {
    std::vector<std::string> Options;
    const char* Owner;
    // Owner and Mode are searched for in debugfs's text, so their spacing must match its columns.
    // "Mode:  0755" is not found within "Mode:  04755", so a set-id bit kept by mistake fails the
    // check.
    const char* Mode;
  } cases[] = {
    {{}, "User:     0   Group:     0", "Mode:  0755"},
    {{"-a"}, "User:  1001   Group:  1001", "Mode:  04755"},
    {{"-a", "--owner", "0:0"}, "User:     0   Group:     0", "Mode:  04755"},
    {{"--owner", "0:0"}, "User:     0   Group:     0", "Mode:  0755"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options.empty() ? "plain" : c.Options.back());
    const std::string image = dir / "v.img";
    // A new file system for each case, so that no /tool from the case before is in the way.
    MakeExt2(image, "8192", {"-t", "ext2"});
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    args.insert(args.end(), {image, "/", dir / "tool"});
    TCliResult r = Cli(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::string stat = Stat(image, "/tool");
    EXPECT_NE(stat.find(c.Owner), std::string::npos) << stat;
    EXPECT_NE(stat.find(c.Mode), std::string::npos) << stat;
  }
  // The same rule out: the plain export's copy is the exporter's.
  const std::string image = dir / "v.img";
  // Imported with -a, the volume's /tool has owner 1001 and mode 04755, so whatever the plain
  // export lacks was dropped on the way out.
  MakeExt2(image, "8192", {"-t", "ext2"});
  ASSERT_EQ(Cli({"import", "-a", image, "/", dir / "tool"}).ExitCode, 0);
  for (const bool archive : {false, true}) {
    SCOPED_TRACE(archive ? "export -a" : "export");
    const std::string out = dir / (archive ? "archive" : "plain");
    fs::create_directory(out);
    std::vector<std::string> args = {"export", image, "/tool", out};
    // The option goes behind the command word, at index 1.
    if (archive)
      args.insert(args.begin() + 1, "-a");
    ASSERT_EQ(Cli(args).ExitCode, 0);
    struct stat st {};
    ASSERT_EQ(::stat((out + "/tool").c_str(), &st), 0);
    // Plain export drops 04000 from 04755 and leaves 0755. The owner is then 0, because this test
    // gets here only when run as root.
    EXPECT_EQ(st.st_mode & 07777, archive ? 04755u : 0755u);
    EXPECT_EQ(st.st_uid, archive ? 1001u : 0u);
  }
}

// Every output shows the epoch bits of the larger record; a record of 128
// bytes clamps a later time to 2038-01-19, as Linux does, and says so.
TEST(CliImport, TimesPast2038ShowTheSameEverywhereOrAreClamped)
{
  TTempDir dir;
  // The first value is past 2^31 and the second past 2^32. Without the epoch bits their low 32
  // bits, read as signed, would show as -2085935296 and 1877504, so each catches a different way
  // of losing the upper part.
  const int64_t times[] = {2209032000, 4296844800}; // 2040-01-01 12:00, 2106-03-01
  for (const int64_t t : times) {
    const std::string name = dir / ("t" + std::to_string(t));
    WriteHostFile(name, "x");
    SetHostTime(name, static_cast<time_t>(t));
  }
  const std::string large = dir / "large.img", small = dir / "small.img";
  // A 256-byte inode has room for the extra time fields that hold the epoch bits; a 128-byte one
  // ends before them.
  MakeExt2(large, "8192", {"-t", "ext2", "-I", "256"});
  MakeExt2(small, "8192", {"-t", "ext2", "-I", "128"});
  for (const std::string& image : {large, small}) {
    SCOPED_TRACE(image);
    TCliResult r = Cli({"import", image, "/", dir / "t2209032000", dir / "t4296844800"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const bool clamped = image == small;
    // One warning for each file, in the order of the arguments; the large volume must stay silent.
    EXPECT_EQ(r.Err, clamped ? "zarnfeld-cli: warning: '" + (dir / "t2209032000") +
                                   "': a time outside 1901 to 2038 was clamped to the nearest the volume's "
                                   "inodes hold\nzarnfeld-cli: warning: '" + (dir / "t4296844800") +
                                   "': a time outside 1901 to 2038 was clamped to the nearest the volume's "
                                   "inodes hold\n"
                             : "");
    // 2147483647 is the largest signed 32-bit second, so on the small volume both files show the
    // same time.
    const std::string first = clamped ? "2147483647" : "2209032000";
    const std::string second = clamped ? "2147483647" : "4296844800";
    const TCliResult ls = Cli({"ls", "-l", image, "/"});
    // The tab before and the name right behind tie the number to the time column of this very
    // file.
    EXPECT_NE(ls.Out.find("\t" + first + "\tt2209032000\n"), std::string::npos) << ls.Out;
    EXPECT_NE(ls.Out.find("\t" + second + "\tt4296844800\n"), std::string::npos) << ls.Out;
    const TCliResult json = Cli({"ls", "--json", image, "/"});
    EXPECT_NE(json.Out.find("\"mtime\":" + second), std::string::npos) << json.Out;
    const TCliResult stat = Cli({"stat", image, "/t4296844800"});
    EXPECT_NE(stat.Out.find("modification time : " + second + "\n"), std::string::npos) << stat.Out;
    std::string report;
    EXPECT_TRUE(E2fsckClean(image, &report)) << report;
  }
}
