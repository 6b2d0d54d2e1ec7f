// The archive round trip: export -a of the fixture, import -a of that into a
// fresh volume, export -a again. The new volume holds what the fixture holds
// as debugfs reads it (kinds, modes, owners, sizes, links, times with
// nanoseconds, devices), e2fsck finds nothing, and the two host trees are the
// same: stat fields, link targets, attributes, holes, hard links.
#include "CliRun.h"

#include "support/ArchiveFixture.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Every attribute of a host path (a link's own), name -> value.
std::map<std::string, std::string> Attributes(const std::string& path)
{
  std::map<std::string, std::string> attributes;
  char names[65536];
  const ssize_t length = ::llistxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < length;) {
    const std::string name(names + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    char value[65536];
    const ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
    attributes[name] = n < 0 ? "(unreadable)" : std::string(value, static_cast<size_t>(n));
  }
  return attributes;
}

// What a faithful copy keeps of one host entry, as one comparable line.
std::string HostFacts(const fs::path& path)
{
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return "(missing)";
  std::string text = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) +
                     " mtime " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  if (!S_ISDIR(st.st_mode))
    text += " size " + std::to_string(st.st_size) + " links " + std::to_string(st.st_nlink) + " allocated " +
            std::to_string(st.st_blocks) + " rdev " + std::to_string(st.st_rdev);
  if (S_ISLNK(st.st_mode))
    text += " -> " + fs::read_symlink(path).string();
  for (const auto& [name, value] : Attributes(path.string()))
    text += " " + name + "=" + value;
  return text;
}

std::string Facts(const TDebugfsFacts& f, bool directory)
{
  return f.Type + " " + std::to_string(f.Mode) + " " + std::to_string(f.Uid) + ":" + std::to_string(f.Gid) +
         (directory ? "" : " size " + std::to_string(f.Size) + " links " + std::to_string(f.Links)) + " mtime " +
         std::to_string(f.MtimeSeconds) + "." + std::to_string(f.MtimeNanoseconds) + " atime " +
         std::to_string(f.AtimeSeconds) + "." + std::to_string(f.AtimeNanoseconds) + " device " +
         std::to_string(f.Major) + ":" + std::to_string(f.Minor);
}

} // namespace

TEST(CliArchiveRoundTrip, ExportImportExportGivesTheSameTree)
{
  if (::geteuid() != 0)
    GTEST_SKIP() << "owners, devices and trusted.* attributes are kept only as root";
  const std::string& fixture = ArchiveFixture().Image;
  TTempDir dir;
  const fs::path one = dir.Path() / "one", two = dir.Path() / "two";
  fs::create_directories(one);
  fs::create_directories(two);
  TCliResult r = Cli({"export", "-a", fixture, "/", one.string()});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;

  const std::string image = dir / "fresh.img";
  MakeExt2(image, "65536", {"-t", "ext2", "-b", "4096", "-I", "256"});
  r = Cli({"import", "-a", image, "/", one.string()});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out + r.Err, "");
  std::string report;
  EXPECT_TRUE(E2fsckClean(image, &report)) << report;

  size_t compared = 0;
  for (const std::string& path : DebugfsPaths(fixture)) {
    SCOPED_TRACE(path);
    const TDebugfsFacts want = DebugfsFacts(fixture, path);
    if (path.empty() || want.Type == "socket")
      continue;
    ++compared;
    EXPECT_EQ(Facts(DebugfsFacts(image, "one/" + path), want.Type == "directory"), Facts(want, want.Type == "directory"));
  }

  EXPECT_GT(compared, 20u);

  r = Cli({"export", "-a", image, "/one", two.string()});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out + r.Err, "");
  for (const auto& entry : fs::recursive_directory_iterator(one)) {
    const fs::path relative = entry.path().lexically_relative(one);
    SCOPED_TRACE(relative.string());
    EXPECT_EQ(HostFacts(two / "one" / relative), HostFacts(entry.path()));
  }
  for (const auto& entry : fs::recursive_directory_iterator(two / "one"))
    EXPECT_TRUE(fs::exists(fs::symlink_status(one / entry.path().lexically_relative(two / "one")))) << entry.path();
  // Three names, one host inode, again.
  struct stat a {}, c {};
  ::lstat((two / "one" / ArchivePaths::Linked[0]).c_str(), &a);
  ::lstat((two / "one" / ArchivePaths::Linked[2]).c_str(), &c);
  EXPECT_EQ(a.st_ino, c.st_ino);
}
