// export -a gives the host what the volume holds, as debugfs reads it: kinds,
// modes, owners, sizes, link counts, times with nanoseconds, device numbers,
// link targets, attributes, holes; export without -a says what it passed over.
#include "CliRun.h"

#include "support/ArchiveFixture.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace P = ArchivePaths;

namespace {

std::string TypeOf(mode_t mode)
{
  switch (mode & S_IFMT) {
  case S_IFREG: return "regular";
  case S_IFDIR: return "directory";
  case S_IFLNK: return "symlink";
  case S_IFIFO: return "FIFO";
  case S_IFCHR: return "character special";
  case S_IFBLK: return "block special";
  case S_IFSOCK: return "socket";
  default: return "?";
  }
}

std::string Attribute(const std::string& path, const std::string& name)
{
  char value[70000];
  const ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
  return n < 0 ? "(none: " + std::string(std::strerror(errno)) + ")" : std::string(value, static_cast<size_t>(n));
}

std::string ReadLink(const std::string& path)
{
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  return n < 0 ? "" : std::string(target, static_cast<size_t>(n));
}

} // namespace

TEST(CliArchiveExport, TheHostHoldsWhatTheVolumeHolds)
{
  if (::geteuid() != 0)
    GTEST_SKIP() << "owners, devices and trusted.* attributes are kept only as root";
  const std::string& image = ArchiveFixture().Image;
  TTempDir dir;
  const std::string out = dir / "out";
  fs::create_directory(out);
  TCliResult r = Cli({"export", "-a", image, "/", out});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  // A socket lives only as long as its program: never made, counted.
  EXPECT_EQ(r.Err, "zarnfeld-cli: 1 entry passed over: 1 socket\n");
  EXPECT_TRUE(r.Out.empty());

  for (const std::string& path : DebugfsPaths(image)) {
    SCOPED_TRACE(path);
    const TDebugfsFacts want = DebugfsFacts(image, path);
    const std::string host = path.empty() ? out : out + "/" + path;
    struct stat st {};
    if (want.Type == "socket") {
      EXPECT_NE(::lstat(host.c_str(), &st), 0);
      continue;
    }
    ASSERT_EQ(::lstat(host.c_str(), &st), 0) << std::strerror(errno);
    EXPECT_EQ(TypeOf(st.st_mode), want.Type);
    if (!S_ISLNK(st.st_mode)) {
      EXPECT_EQ(st.st_mode & 07777, want.Mode);
    }
    EXPECT_EQ(st.st_uid, want.Uid);
    EXPECT_EQ(st.st_gid, want.Gid);
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      EXPECT_EQ(static_cast<uint64_t>(st.st_size), want.Size);
    }
    if (!S_ISDIR(st.st_mode)) {
      EXPECT_EQ(st.st_nlink, want.Links);
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
      EXPECT_EQ(major(st.st_rdev), want.Major);
      EXPECT_EQ(minor(st.st_rdev), want.Minor);
    }
    // The export's own folder is the user's: it keeps its time.
    if (!path.empty()) {
      EXPECT_EQ(st.st_mtim.tv_sec, want.MtimeSeconds);
      EXPECT_EQ(st.st_mtim.tv_nsec, want.MtimeNanoseconds);
      EXPECT_EQ(st.st_atim.tv_sec, want.AtimeSeconds);
      EXPECT_EQ(st.st_atim.tv_nsec, want.AtimeNanoseconds);
    }
  }
  // Links hold their targets as stored, and nothing was followed.
  EXPECT_EQ(ReadLink(out + "/" + P::FastLink), "../sparse");
  EXPECT_EQ(ReadLink(out + "/" + P::PasswdLink), "/etc/passwd");
  EXPECT_EQ(ReadLink(out + "/" + P::OutsideLink), "../../outside");
  EXPECT_EQ(ReadLink(out + "/" + P::SlowLink).size(), 100u);
  EXPECT_FALSE(fs::exists(dir.Path() / "outside"));
  // Three names, one host inode.
  struct stat a {}, b {}, c {};
  ::stat((out + "/" + P::Linked[0]).c_str(), &a);
  ::stat((out + "/" + P::Linked[1]).c_str(), &b);
  ::stat((out + "/" + P::Linked[2]).c_str(), &c);
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(a.st_ino, c.st_ino);
  for (const TArchiveAttribute& attribute : ArchiveAttributes())
    EXPECT_EQ(Attribute(out + "/" + attribute.Path, attribute.Name), attribute.Value) << attribute.Path << " " << attribute.Name;
  // Holes stay holes: the 5 GiB file takes a few blocks.
  for (const char* sparse : {P::Sparse, P::Huge}) {
    struct stat st {};
    ::stat((out + "/" + sparse).c_str(), &st);
    EXPECT_LT(st.st_blocks * 512, 64 << 10) << sparse;
  }
}

TEST(CliArchiveExport, WithoutArchiveModeWhatIsPassedOverIsCountedInOneLine)
{
  const std::string& image = ArchiveFixture().Image;
  TTempDir dir;
  fs::create_directory(dir / "out");
  TCliResult r = Cli({"export", image, "/", dir / "out"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Err, "zarnfeld-cli: 8 entries passed over: 1 block device, 1 character device, 1 fifo, 1 socket, 4 symbolic links\n");
  EXPECT_FALSE(fs::exists(dir / "out/links/fast"));
  EXPECT_TRUE(fs::is_regular_file(dir / "out/hard/two"));
  // One entry named alone: a link is refused as before, taken with -a.
  TCliResult link = Cli({"export", image, std::string("/") + P::PasswdLink, dir / "out"});
  EXPECT_EQ(link.ExitCode, 1);
  EXPECT_NE(link.Err.find("neither a regular file nor a directory"), std::string::npos) << link.Err;
  TCliResult kept = Cli({"export", "--archive", image, std::string("/") + P::PasswdLink, dir / "out"});
  EXPECT_EQ(kept.ExitCode, 0) << kept.Err;
  EXPECT_EQ(ReadLink(dir / "out/passwd"), "/etc/passwd");
}

// As a user: owners stay the user's, set-id bits go, devices and the
// attributes only root may set are counted instead.
TEST(CliArchiveExport, AsAUserOwnersAndDevicesStayRootsOwn)
{
  if (::geteuid() != 0 || ::Run({"setpriv", "--version"}).ExitCode != 0)
    GTEST_SKIP() << "needs root to become another user";
  const std::string& image = ArchiveFixture().Image;
  TTempDir dir;
  const std::string out = dir / "out";
  fs::create_directory(out);
  ::chown(out.c_str(), 65534, 65534);
  ::chmod(dir.Path().c_str(), 0755);
  const std::string copy = dir / "archive.img";
  fs::copy_file(image, copy);
  ::chmod(copy.c_str(), 0644);
  TRunResult r = ::Run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", ZARNFELD_CLI, "export", "-a",
                      copy, "/", out});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("zarnfeld-cli: 3 entries passed over: 1 block device, 1 character device, 1 socket\n"), std::string::npos) << r.Output;
  struct stat st {};
  ASSERT_EQ(::lstat((out + "/" + P::SetUid).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(Attribute(out + "/" + P::Attributes, "user.mime"), "text/plain");
  EXPECT_EQ(Attribute(out + "/" + P::Attributes, "trusted.note").rfind("(none", 0), 0u);
  EXPECT_EQ(ReadLink(out + "/" + P::FastLink), "../sparse");
  EXPECT_FALSE(fs::exists(out + "/" + P::CharDevice));
}

// A corrupt volume naming a link and other entries alike: the later entry
// replaces the link or fails; nothing is ever written through it.
TEST(CliArchiveExport, NothingIsWrittenThroughALinkOfTheSameName)
{
  TTempDir dir;
  WriteHostFile(dir / "tree/y", "payload");
  WriteHostFile(dir / "tree/z/inner", "inner");
  const std::string image = dir / "v.img";
  MakeExt2(image, "1024", {"-t", "ext2", "-b", "1024"}, dir / "tree");
  fs::create_directory(dir / "victim");
  WriteHostFile(dir / "victim/inner", "precious");
  WriteHostFile(dir / "file", "precious");
  Debugfs(image, "symlink /x " + (dir / "victim"), true);
  Debugfs(image, "symlink /w " + (dir / "file"), true);
  // y and z renamed in place to the links' names.
  std::string bytes = ReadHostFile(image);
  auto patch = [&bytes](const std::string& entry, char name) {
    const size_t at = bytes.find(entry);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 2] = name;
  };
  patch(std::string("\x01\x01y", 3), 'w');
  patch(std::string("\x01\x02z", 3), 'x');
  WriteHostFile(image, bytes);
  fs::create_directory(dir / "out");
  Cli({"export", "-a", image, "/", dir / "out"});
  EXPECT_EQ(ReadHostFile(dir / "victim/inner"), "precious");
  EXPECT_EQ(ReadHostFile(dir / "file"), "precious");
  EXPECT_EQ(fs::directory_iterator(dir / "victim")->path().filename(), "inner");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "victim"), fs::directory_iterator{}), 1);
}

// The tar stream holds what export -a makes, owners and devices included
// (no root needed to write it); tar -xpf as root makes the same tree again.
TEST(CliArchiveExport, ATarStreamHoldsWhatArchiveModeKeeps)
{
  const std::string& image = ArchiveFixture().Image;
  TTempDir dir;
  const std::string archive = dir / "tree.tar";
  TCliResult r = Cli({"export", "--tar", image, "/", archive});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Err, "zarnfeld-cli: 1 entry passed over: 1 socket\n");
  // tar lines up its columns: one blank between fields is enough here.
  std::string listing;
  for (char c : ::Run({"tar", "--numeric-owner", "-tvf", archive}).Output)
    if (c != ' ' || listing.empty() || listing.back() != ' ')
      listing += c;
  for (const std::string& line : {std::string("lrwxrwxrwx 0/0 0 "), std::string("crw-rw---- 1234/5678 1,3 "),
                                 std::string("-rwsr-xr-x 1234/5678 10 "), std::string("brw-rw---- 0/0 7,0 "),
                                 std::string("prw-r--r-- 0/0 0 ")})
    EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
  EXPECT_NE(listing.find("links/passwd -> /etc/passwd\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" link to "), std::string::npos) << listing;
  EXPECT_EQ(listing.find("socket"), std::string::npos) << listing;
  // Standard output carries the same archive.
  TCliResult piped = Cli({"export", "--tar", image, std::string("/") + P::Linked[0], "-"});
  EXPECT_EQ(piped.ExitCode, 0) << piped.Err;
  EXPECT_EQ(::Run({"tar", "-tf", "-"}, piped.Out).Output, "one\n");
  if (::geteuid() != 0)
    return;
  fs::create_directory(dir / "x");
  TRunResult x = ::Run({"tar", "--xattrs", "--xattrs-include=*", "--acls", "-xpf", archive, "-C", dir / "x"});
  ASSERT_EQ(x.ExitCode, 0) << x.Output;
  fs::create_directory(dir / "a");
  ASSERT_EQ(Cli({"export", "-a", image, "/", dir / "a"}).ExitCode, 0);
  for (const std::string& path : DebugfsPaths(image)) {
    if (path.empty() || DebugfsFacts(image, path).Type == "socket")
      continue;
    SCOPED_TRACE(path);
    struct stat a {}, t {};
    ASSERT_EQ(::lstat((dir / "a/" + path).c_str(), &a), 0);
    ASSERT_EQ(::lstat((dir / "x/" + path).c_str(), &t), 0);
    EXPECT_EQ(t.st_mode, a.st_mode);
    EXPECT_EQ(t.st_uid, a.st_uid);
    EXPECT_EQ(t.st_gid, a.st_gid);
    EXPECT_EQ(t.st_size, a.st_size);
    EXPECT_EQ(t.st_nlink, a.st_nlink);
    EXPECT_EQ(t.st_rdev, a.st_rdev);
    EXPECT_EQ(t.st_mtim.tv_sec, a.st_mtim.tv_sec);
    EXPECT_EQ(t.st_mtim.tv_nsec, a.st_mtim.tv_nsec);
    if (S_ISLNK(a.st_mode)) {
      EXPECT_EQ(ReadLink(dir / "x/" + path), ReadLink(dir / "a/" + path));
    }
    if (S_ISREG(a.st_mode)) {
      EXPECT_LE(t.st_blocks, a.st_blocks + 16) << "holes stay holes through the archive";
      EXPECT_EQ(ReadHostFile(dir / "x/" + path).size(), static_cast<size_t>(a.st_size));
    }
  }
  EXPECT_EQ(Attribute(dir / "x/" + P::Attributes, "user.mime"), "text/plain");
  EXPECT_EQ(Attribute(dir / "x/" + P::Attributes, "user.big"), std::string(300, 'b'));
  // ACLs go as the archive's ACL records, which tar --acls gives back.
  for (const auto& [path, name] : {std::pair{P::Acl, "system.posix_acl_access"},
                                   std::pair{P::AclFolder, "system.posix_acl_default"}}) {
    EXPECT_FALSE(Attribute(dir / "a/" + path, name).empty()) << path;
    EXPECT_EQ(Attribute(dir / "x/" + path, name), Attribute(dir / "a/" + path, name)) << path;
  }
  EXPECT_EQ(::Run({"sh", "-c", "tar -tf " + ShellWord(archive) + " 2>&1 >/dev/null"}).Output, "")
    << "plain tar warns of nothing";
}

// Without --merge nothing that is there is written over; with it folders
// that are there are written into, files replaced, and links never followed.
TEST(CliArchiveExport, MergeWritesIntoWhatIsThereAndOnlyWithIt)
{
  TTempDir dir;
  WriteHostFile(dir / "tree/top", "new top");
  WriteHostFile(dir / "tree/sub/file", "new file");
  const std::string image = dir / "v.img";
  MakeExt2(image, "1024", {"-t", "ext2", "-b", "1024"}, dir / "tree");
  const std::string out = dir / "out";
  WriteHostFile(out + "/top", "old top");
  WriteHostFile(out + "/sub/file", "old file");
  WriteHostFile(out + "/sub/mine", "stays");
  TCliResult refused = Cli({"export", image, "/", out});
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_NE(refused.Err.find(": File exists (--merge writes into what is there)"), std::string::npos) << refused.Err;
  EXPECT_EQ(ReadHostFile(out + "/top"), "old top") << "refused before anything was written";
  TCliResult merged = Cli({"export", "--merge", image, "/", out});
  EXPECT_EQ(merged.ExitCode, 0) << merged.Err;
  EXPECT_EQ(ReadHostFile(out + "/top"), "new top");
  EXPECT_EQ(ReadHostFile(out + "/sub/file"), "new file");
  EXPECT_EQ(ReadHostFile(out + "/sub/mine"), "stays");
  // A link where a folder goes is not a folder to write into.
  fs::remove_all(out + "/sub");
  WriteHostFile(dir / "elsewhere/file", "precious");
  fs::create_directory_symlink(dir / "elsewhere", out + "/sub");
  TCliResult linked = Cli({"export", "--merge", image, "/", out});
  EXPECT_EQ(linked.ExitCode, 1);
  EXPECT_NE(linked.Err.find(out + "/sub: File exists"), std::string::npos) << linked.Err;
  EXPECT_EQ(ReadHostFile(dir / "elsewhere/file"), "precious");
}

// A file without a stored byte (truncated, or preallocated and unwritten) is
// a sparse entry too; a time before 1970 with nanoseconds is written as pax
// has it (-86400.000000005, the fraction toward zero), and the root comes
// first as "./" with its own mode and time.
TEST(CliArchiveExport, EmptyFilesStaySparseAndOldTimesExact)
{
  TTempDir dir;
  fs::create_directories(dir / "host");
  WriteHostFile(dir / "host/truncated", "");
  ASSERT_EQ(::truncate((dir / "host/truncated").c_str(), int64_t{1} << 30), 0);
  WriteHostFile(dir / "host/old", "old\n");
  const std::string image = dir / "v.img";
  MakeExt2(image, "16384", {"-t", "ext4", "-d", dir / "host"});
  for (const std::string& command :
       {std::string("write /dev/null prealloc"), std::string("fallocate /prealloc 0 255"),
        std::string("sif /prealloc size 1048576"), std::string("sif /old mtime 0xfffeae7f"),
        std::string("sif /old mtime_extra 3999999980"), // -86401 s and 999999995 ns: -86400.000000005
        std::string("sif / mtime 1000000000"), std::string("sif / mode 040750")})
    Debugfs(image, command, true);
  ASSERT_NE(Debugfs(image, "stat /prealloc").find("[u]"), std::string::npos) << "an unwritten extent";

  const std::string archive = dir / "tree.tar";
  TCliResult r = Cli({"export", "--tar", image, "/", archive});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_LT(fs::file_size(archive), 64u * 1024) << "2 files of zeros are stored as maps";
  const std::string listing = ::Run({"tar", "-tf", archive}).Output;
  EXPECT_EQ(listing.rfind("./\n", 0), 0u) << listing;

  for (const char* tar : {"tar", "bsdtar"}) {
    SCOPED_TRACE(tar);
    const fs::path out = dir / tar;
    fs::create_directory(out);
    TRunResult x = ::Run({tar, "-xf", archive, "-C", out});
    ASSERT_EQ(x.ExitCode, 0) << x.Output;
    for (const auto& [name, size] : {std::pair{"truncated", int64_t{1} << 30}, std::pair{"prealloc", int64_t{1} << 20}}) {
      struct stat st {};
      ASSERT_EQ(::stat((out / name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_size, size) << name;
      EXPECT_EQ(st.st_blocks, 0) << name << " stays a hole";
    }
  }
  // GNU tar reads the pax time as the standard defines it (libarchive's own
  // reader takes the fraction the other way).
  struct stat old {}, root {};
  ASSERT_EQ(::stat((dir / "tar/old").c_str(), &old), 0);
  EXPECT_EQ(old.st_mtim.tv_sec, -86401);
  EXPECT_EQ(old.st_mtim.tv_nsec, 999999995);
  ASSERT_EQ(::stat((dir / "tar").c_str(), &root), 0);
  EXPECT_EQ(root.st_mtime, 1000000000);
  if (::geteuid() == 0) { // tar keeps modes whole for root only
    EXPECT_EQ(root.st_mode & 07777, 0750u);
  }
}
