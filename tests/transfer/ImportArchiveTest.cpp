// Archive-mode imports, replacing imports and what a plain import passes
// over, on a host tree with every kind of entry. The oracle for what a
// faithful copy holds is mke2fs -d of the same tree (debugfs stat of each
// path, less what differs by nature: inode and block numbers, ctime); the
// times are compared with the host's own, nanoseconds included.
#include "TransferFixture.h"
#include "volume/LinuxPartition.h"
#include "files/INode.h"
#include "files/LargeINode.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"
#include "transfer/ImportData.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Throws instead of using ASSERT_, which can't be used in a constructor such as THostTree's. Errno
// is read here, so the checked call has to be the last one that sets it.
void Must(bool ok, const std::string& what)
{
  if (!ok)
    throw std::runtime_error("cannot make " + what + ": " + std::strerror(errno));
}

// AT_SYMLINK_NOFOLLOW sets the times of a link itself. Without it the call for "fast" would go to
// /etc/passwd, outside the tree.
void SetTimes(const fs::path& path, timespec access, timespec modification)
{
  const timespec times[2] = {access, modification};
  Must(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, path);
}

// The name carries its namespace, as in "user.small". With -h a link would get the attribute
// itself, not its target.
void SetAttribute(const fs::path& path, const std::string& name, const std::string& value)
{
  TRunResult r = Run({"setfattr", "-h", "-n", name, "-v", value, path.string()});
  Must(r.ExitCode == 0, path.string() + " " + name + ": " + r.Output);
}

// A host tree with every kind of entry a faithful copy must keep (devices
// and owners only when the test runs as root, which may make them).
struct THostTree
{
  // Root is initialised from Dir, so Dir has to stay declared before it.
  TTempDir Dir;
  fs::path Root = Dir.Path() / "tree";
  // Whether the process runs as root, not a path; it decides which entries and owners the tree
  // has, and so what the tests expect.
  bool Root_ = ::geteuid() == 0;

  THostTree()
  {
    WriteHostFile(Root / "data", Pattern(5000, 1));
    // Holes at the start, in the middle and at the end; data in whole host
    // pages, so that no block of it is all zeros.
    {
      // The result is 8 KiB of data at 1 MiB, 4 KiB at 3 MiB and a size of 5 MiB. The ftruncate
      // makes the hole at the end, which no write could leave.
      const int fd = ::open((Root / "sparse").c_str(), O_CREAT | O_WRONLY, 0644);
      Must(fd >= 0, "sparse");
      const std::string one = Pattern(8192, 2), two = Pattern(4096, 3);
      Must(::pwrite(fd, one.data(), one.size(), 1 << 20) == 8192, "sparse");
      Must(::pwrite(fd, two.data(), two.size(), 3 << 20) == 4096, "sparse");
      Must(::ftruncate(fd, 5 << 20) == 0, "sparse");
      ::close(fd);
    }
    WriteHostFile(Root / "sub/deeper/leaf", "leaf");
    WriteHostFile(Root / "hard1", Pattern(3000, 4));
    // Three names in three different folders share one inode, so an import has to remember it
    // across folders to keep the link count of 3.
    Must(::link((Root / "hard1").c_str(), (Root / "sub/hard2").c_str()) == 0, "hard2");
    Must(::link((Root / "hard1").c_str(), (Root / "sub/deeper/hard3").c_str()) == 0, "hard3");
    // ext2 keeps a target shorter than 60 bytes in the inode itself. This one has 11 characters;
    // the next has 94 and needs a block of its own.
    Must(::symlink("/etc/passwd", (Root / "fast").c_str()) == 0, "fast");
    Must(::symlink(("../../outside/" + std::string(80, 'o')).c_str(), (Root / "sub/slow").c_str()) == 0, "slow");
    Must(::mkfifo((Root / "fifo").c_str(), 0640) == 0, "fifo");
    {
      // Binding makes the folder entry, and it stays after the descriptor is closed. The path has
      // to fit into sun_path together with its ending zero.
      const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string path = (Root / "socket").string();
      Must(path.size() < sizeof address.sun_path, "socket");
      std::strcpy(address.sun_path, path.c_str());
      Must(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "socket");
      ::close(s);
    }
    WriteHostFile(Root / "setuid", "#!/bin/sh\n");
    // Set after the file is written, because writing can clear set-id bits; chmod also isn't cut
    // by the umask.
    Must(::chmod((Root / "setuid").c_str(), 04755) == 0, "setuid");
    WriteHostFile(Root / "private", "secret");
    Must(::chmod((Root / "private").c_str(), 0600) == 0, "private");
    for (const auto& [name, mode] : {std::pair{"d0700", 0700}, {"d2750", 02750}, {"d1777", 01777}}) {
      fs::create_directories(Root / name);
      Must(::chmod((Root / name).c_str(), static_cast<mode_t>(mode)) == 0, name);
    }
    SetAttribute(Root / "data", "user.small", "in the inode");
    // 300 bytes can't fit into even a 256-byte inode, so this value needs an attribute block.
    SetAttribute(Root / "sub", "user.big", std::string(300, 'b'));
    // Twelve entries take at least 16 bytes each for their headers, 192 in all. A 256-byte inode
    // has fewer than 128 left for attributes, so they can't all stay in it.
    for (int i = 0; i < 12; ++i)
      SetAttribute(Root / "private", "user.many" + std::to_string(i), "value " + std::to_string(i));
    // Not checked with Must: where the host or its tools don't support ACLs, the tree simply lacks
    // this one.
    TRunResult acl = Run({"setfacl", "-m", "u:1234:rw,g:5678:r", (Root / "data").string()});
    HasAcl = acl.ExitCode == 0;
    if (Root_) {
      Must(::mknod((Root / "chr").c_str(), S_IFCHR | 0620, makedev(1, 3)) == 0, "chr");
      Must(::mknod((Root / "blk").c_str(), S_IFBLK | 0660, makedev(8, 1)) == 0, "blk");
      // Neither number fits the old 8-bit major and minor, so this device needs the wider encoding
      // that the two above don't.
      Must(::mknod((Root / "bigdev").c_str(), S_IFCHR | 0600, makedev(300, 70000)) == 0, "bigdev");
      Must(::lchown((Root / "sub").c_str(), 1234, 5678) == 0, "sub");
      Must(::lchown((Root / "sub/slow").c_str(), 1234, 5678) == 0, "slow");
      // Both ids are above 65535, so their upper halves, which an ext2 inode stores apart, have to
      // be carried over too.
      Must(::lchown((Root / "data").c_str(), 70000, 80000) == 0, "data");
    }
    // The times come last, since making entries changes a folder's own: the link hard3 above would
    // otherwise reset those of sub/deeper.
    SetTimes(Root / "data", {100, 5}, {86400, 123456789});
    // Past 2038; the access time after the modification, so that reading
    // the file leaves it (relatime).
    SetTimes(Root / "hard1", {2400000000, 7}, {2300000000, 999999999});
    // Nanoseconds count forward even before 1970: -100 seconds and half a second is 99.5 seconds
    // before the epoch.
    SetTimes(Root / "fast", {-100, 500000000}, {-100, 500000000});    // before 1970
    SetTimes(Root / "sub/deeper", {1000000000, 1}, {1000000000, 2});
  }

  // Every path below the root, the root's own "" first.
  std::vector<std::string> Paths() const
  {
    // The empty path lets the comparison cover the root folder itself, as "/" + "" is "/".
    std::vector<std::string> paths = {""};
    for (const auto& e : fs::recursive_directory_iterator(Root))
      paths.push_back(e.path().lexically_relative(Root).string());
    return paths;
  }

  bool HasAcl = false;
};

// What debugfs says of a path that a faithful copy keeps: kind, mode, flags,
// owner, size, links, block count, a link's target, a device's number and
// the attributes (sorted: the in-inode and block ones interleave).
std::string Kept(const std::string& image, const std::string& path)
{
  std::istringstream lines(Debugfs(image, "stat \"" + path + "\""));
  // Group 2 is the part of the inode line from "Type" on. The last alternative takes the attribute
  // lines, which are indented by two spaces and start with a namespace and a dot.
  static const std::regex keep(R"(^(Inode: \d+ +(Type.*)|(User:.*)|(Links:.*)|(Fast link dest.*)|(.*Device major.*)|  ([a-z]+\..*))$)");
  std::vector<std::string> kept;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    // The inode line is cut to its second group, because the number before it differs between the
    // two volumes; other lines are kept whole.
    if (std::regex_match(line, m, keep))
      kept.push_back(m[2].matched ? m[2].str() : m[1].str());
  }
  // The first three lines stay in place and only what follows is sorted. The min keeps the start
  // within the vector when debugfs gave fewer lines, as for a path that isn't there.
  std::sort(kept.begin() + std::min<ptrdiff_t>(3, static_cast<ptrdiff_t>(kept.size())), kept.end());
  std::string text;
  for (const std::string& k : kept)
    text += k + "\n";
  return text;
}

// Imports the host folder's contents into the root of the volume.
void ImportInto(const std::string& image, const fs::path& host, TImportSession& session)
{
  TLinuxPartition volume(image);
  // Writing is enabled before the volume is opened.
  volume.EnableWriting();
  volume.Open();
  // Inode 2 is the root folder of every ext2 volume.
  TINode root(volume, TINodeNo(2));
  ImportDirectory(root, host, nullptr, session);
  // Closed before e2fsck and debugfs read the image from outside.
  volume.Close();
}

// Options go to mke2fs for the reference and the imported volume alike, so a difference between
// them comes from the import. Nanoseconds tells whether the inodes have room for the finer times:
// those of 256 bytes do, those of 128 don't.
struct TVolumeCase
{
  const char* Name;
  std::vector<std::string> Options;
  bool Nanoseconds;
};

const TVolumeCase Volumes[] = {
  {"ext2_1k_256", {"-t", "ext2", "-b", "1024", "-I", "256"}, true},
  {"ext2_4k_256", {"-t", "ext2", "-b", "4096", "-I", "256"}, true},
  {"ext2_1k_128", {"-t", "ext2", "-b", "1024", "-I", "128"}, false},
};

class ImportArchive : public testing::TestWithParam<TVolumeCase>
{
protected:
  // Imports the tree's contents into the root of a fresh volume.
  void Import(const std::string& image, TImportSession& session, const std::vector<std::string>& options)
  {
    // Made without a source folder, so whatever the tests find on the volume besides mke2fs's own
    // entries came through the import.
    MakeExt2(image, "16384", options);
    ImportInto(image, Tree.Root, session);
  }

  THostTree Tree;
  TTempDir Work;
};

TEST_P(ImportArchive, KeepsWhatMke2fsKeepsOfTheTreeAndTheHostsTimes)
{
  const TVolumeCase& v = GetParam();
  const std::string reference = Work / "reference.img", image = Work / "import.img";
  // mke2fs fills the reference straight from the host tree, independently of the import code under
  // test.
  MakeExt2(reference, "16384", v.Options, Tree.Root.string());
  // The first option turns archive mode on and the empty last one names no owner; ImportPlain uses
  // a session with neither.
  TImportSession session(TImportOptions{true, false, {}});
  Import(image, session, v.Options);
  std::string report;
  EXPECT_TRUE(E2fsckClean(image, &report)) << report;
  EXPECT_EQ(session.PassedOver.Sentence(), "1 entry passed over: 1 socket");

  TLinuxPartition volume(image);
  volume.Open();
  for (const std::string& path : Tree.Paths()) {
    // The import passed the socket over, so there is no inode to compare.
    if (path == "socket")
      continue;
    SCOPED_TRACE(path);
    EXPECT_EQ(Kept(image, "/" + path), Kept(reference, "/" + path));
    struct stat st;
    ASSERT_EQ(::lstat((Tree.Root / path).c_str(), &st), 0);
    const TINodeNo n = LookUp(volume, "/" + path);
    ASSERT_NE(n, 0u);
    TINode inode(volume, n);
    // The finer times and the bits for years past 2038 lie beyond the first 128 bytes, so the
    // reader has to know how large the inode is.
    const TLargeINode large(inode.Rec.Data(), volume.Geometry().InodeSize());
    const TINodeTime modified = large.ModificationTime(), accessed = large.AccessTime();
    if (v.Nanoseconds) {
      EXPECT_EQ(modified.Seconds, st.st_mtim.tv_sec);
      EXPECT_EQ(modified.Nanoseconds, st.st_mtim.tv_nsec);
      EXPECT_EQ(accessed.Seconds, st.st_atim.tv_sec);
      EXPECT_EQ(accessed.Nanoseconds, st.st_atim.tv_nsec);
    } else if (st.st_mtim.tv_sec < INT32_MAX) {
      // Small inodes hold signed 32-bit seconds. The names of hard1, at 2300000000, are past
      // 2147483647 and skipped; -100 for "fast" fits and is checked.
      EXPECT_EQ(modified.Seconds, st.st_mtim.tv_sec);
    }
  }
  // Equal contents alone would also fit three separate copies; the count of 3 shows that the names
  // share one inode.
  const std::string links = Debugfs(image, "stat /hard1");
  EXPECT_NE(links.find("Links: 3"), std::string::npos) << links;
  EXPECT_EQ(Debugfs(image, "cat /sparse"), ReadHostFile(Tree.Root / "sparse"));
  EXPECT_EQ(Debugfs(image, "cat /sub/hard2"), ReadHostFile(Tree.Root / "hard1"));
}

INSTANTIATE_TEST_SUITE_P(Volumes, ImportArchive, testing::ValuesIn(Volumes),
                         [](const auto& test) { return std::string(test.param.Name); });

TEST(ImportPlain, TakesFilesAndFoldersKeepsHolesAndCountsTheRest)
{
  THostTree tree;
  TTempDir work;
  const std::string image = work / "plain.img";
  MakeExt2(image, "16384", {"-t", "ext2", "-b", "1024"});
  TImportSession session;
  ImportInto(image, tree.Root, session);
  std::string report;
  EXPECT_TRUE(E2fsckClean(image, &report)) << report;
  // As root: blk, then chr and bigdev, the fifo, the socket, and the links fast and slow, 1 + 2 +
  // 1 + 1 + 2 = 7. Without root there are no devices, which leaves 4. Dropped attributes are not
  // counted in a plain import.
  EXPECT_EQ(session.PassedOver.Sentence(), tree.Root_ ? "7 entries passed over: 1 block device, 2 character devices, "
                                                        "1 fifo, 1 socket, 2 symbolic links"
                                                      : "4 entries passed over: 1 fifo, 1 socket, 2 symbolic links");
  // Hard links come in as copies, owners as 0:0, as always.
  EXPECT_NE(Debugfs(image, "stat /sub/hard2").find("Links: 1"), std::string::npos);
  EXPECT_EQ(Debugfs(image, "cat /sub/hard2"), ReadHostFile(tree.Root / "hard1"));
  // When the test runs as root, the host folder belongs to 1234:5678, so the zeros show that its
  // owner was not taken.
  EXPECT_NE(Debugfs(image, "stat /sub").find("User:     0   Group:     0"), std::string::npos);
  EXPECT_EQ(Debugfs(image, "ea_list /data"), "");
  // 12 KiB of data in 5 MiB: 12 data blocks and the two pointer blocks the 3 MiB run needs.
  const std::string sparse = Debugfs(image, "stat /sparse");
  // The count is in units of 512 bytes, so 30 means 15 blocks of 1 KiB. Both runs lie in the
  // double indirect range and share its top pointer block, and each needs a second-level block of
  // its own: 12 + 1 + 2 = 15. Holes written out as zeros would raise the number.
  EXPECT_NE(sparse.find("Blockcount: 30"), std::string::npos) << sparse;
  EXPECT_EQ(Debugfs(image, "cat /sparse"), ReadHostFile(tree.Root / "sparse"));
}

// Privileged is handed to the session instead of being taken from the process, so a test running
// as root can also play an ordinary user. An empty Owner means no override. The two texts are
// searched for in debugfs output, so their spacing has to match its columns.
struct TOwnerCase
{
  const char* Name;
  bool Privileged;
  std::optional<std::pair<uint32_t, uint32_t>> Owner;
  const char* SubOwner;
  const char* SetuidMode;
};

TEST(ImportArchiveOwners, FollowTheUserAndTheOwnerOption)
{
  if (::geteuid() != 0)
    GTEST_SKIP() << "the host tree's owners can only be set by root";
  // "Mode:  0755" can't be found within "Mode:  04755", so the cases without set-id do fail if the
  // bit is kept.
  const TOwnerCase cases[] = {
    {"root keeps the host's", true, {}, "User:  1234   Group:  5678", "Mode:  04755"},
    {"a user gets 0:0 and no set-id", false, {}, "User:     0   Group:     0", "Mode:  0755"},
    {"--owner of a user gives its own, without set-id", false, std::pair<uint32_t, uint32_t>{42, 43},
     "User:    42   Group:    43", "Mode:  0755"},
    {"--owner of root keeps set-id", true, std::pair<uint32_t, uint32_t>{42, 43}, "User:    42   Group:    43",
     "Mode:  04755"},
  };
  // One tree serves all the cases, since an import only reads it; each case gets a fresh volume.
  THostTree tree;
  for (const TOwnerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir work;
    const std::string image = work / "owners.img";
    MakeExt2(image, "16384", {"-t", "ext2"});
    TImportSession session(TImportOptions{true, false, c.Owner}, c.Privileged);
    ImportInto(image, tree.Root, session);
    std::string report;
    EXPECT_TRUE(E2fsckClean(image, &report)) << report;
    // /sub shows the owner, because its host owner is neither root nor that of the option; /setuid
    // shows whether the set-id bit survived.
    EXPECT_NE(Debugfs(image, "stat /sub").find(c.SubOwner), std::string::npos) << Debugfs(image, "stat /sub");
    EXPECT_NE(Debugfs(image, "stat /setuid").find(c.SetuidMode), std::string::npos) << Debugfs(image, "stat /setuid");
  }
}

TEST(ImportArchiveAttributes, ThatCannotBeKeptAreCountedAndTheFileStillComesIn)
{
  TTempDir work;
  const fs::path host = work.Path() / "host";
  WriteHostFile(host / "huge", "x");
  SetAttribute(host / "huge", "user.huge", std::string(1500, 'h')); // more than a 1 KiB block
  WriteHostFile(host / "fits", "y");
  SetAttribute(host / "fits", "user.one", "1");
  // In the first case only the 1500-byte value is lost and user.one is kept. Without the ext_attr
  // feature neither can be stored, so both are counted.
  const struct {
    const char* Name;
    std::vector<std::string> Options;
    const char* Sentence;
  } cases[] = {
    {"too big for a block", {"-t", "ext2", "-b", "1024"}, "1 entry passed over: 1 extended attribute"},
    {"no ext_attr", {"-t", "ext2", "-b", "1024", "-O", "^ext_attr"}, "2 entries passed over: 2 extended attributes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both rounds use the same path, and MakeExt2 puts a new volume there each time.
    const std::string image = work / "attributes.img";
    MakeExt2(image, "8192", c.Options);
    TImportSession session(TImportOptions{true, false, {}});
    {
      TLogRecorder log(dlOff);
      ImportInto(image, host, session);
    }
    std::string report;
    EXPECT_TRUE(E2fsckClean(image, &report)) << report;
    EXPECT_EQ(session.PassedOver.Sentence(), c.Sentence);
    // Losing an attribute must not cost the file its contents.
    EXPECT_EQ(Debugfs(image, "cat /huge"), "x");
    EXPECT_EQ(Debugfs(image, "cat /fits"), "y");
  }
}

} // namespace
