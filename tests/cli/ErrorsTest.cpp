// Every failure a user meets first: exit status 1 and one line on standard
// error that names the object (image, path in the volume, host path) and the
// system's reason in words.
#include "CliRun.h"
#include "Fixtures.h"

#include "support/Run.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes an image read-only for everyone: without write permission, and for
// root (whom permissions do not stop) immutable. Undone at the end.
class TReadOnlyImage
{
public:
  explicit TReadOnlyImage(const std::string& path) : Path(path)
  {
    ::chmod(path.c_str(), 0444);
    Immutable = ::geteuid() == 0 && Run({"chattr", "+i", path}).ExitCode == 0;
    Usable = ::geteuid() != 0 || Immutable;
  }
  ~TReadOnlyImage()
  {
    if (Immutable)
      Run({"chattr", "-i", Path});
    ::chmod(Path.c_str(), 0644);
  }
  std::string Path;
  bool Immutable = false;
  bool Usable = false;
};

} // namespace

TEST(CliErrors, EachFailureIsOneLineNamingTheObjectAndTheReason)
{
  TTempDir dir;
  const std::string image = MakeSampleVolume(dir, {1, 1024});
  const std::string plain = dir / "plain.txt";
  WriteHostFile(plain, std::string(4096, 'x'));
  const std::string unreadable = dir / "unreadable.img";
  WriteHostFile(unreadable, ReadHostFile(image));
  ::chmod(unreadable.c_str(), 0);
  const std::string readOnly = dir / "readonly.img";
  WriteHostFile(readOnly, ReadHostFile(image));
  TReadOnlyImage guard(readOnly);
  const std::string refused = dir / "huge_file.img";
  MakeExt2(refused, "2048", {"-t", "ext2", "-O", "huge_file"});

  struct TCase
  {
    const char* What;
    std::vector<std::string> Args;
    std::string Line;
    bool Runs = true;
  };
  const TCase cases[] = {
    {"missing image", {"ls", dir / "nosuch.img", "/"}, dir / "nosuch.img" + ": No such file or directory"},
    {"unreadable image", {"ls", unreadable, "/"}, unreadable + ": Permission denied", ::geteuid() != 0},
    {"directory as image", {"ls", dir.Path().string(), "/"}, dir.Path().string() + ": Is a directory"},
    {"not ext2", {"ls", plain, "/"}, plain + ": Could not find valid Superblock"},
    {"bad path", {"cat", image, "/sub/none"}, image + ": /sub/none: No such file or directory"},
    {"path through a file", {"ls", image, "/abcd/x"}, image + ": /abcd/x: Not a directory"},
    {"read-only image for a write", {"mkdir", readOnly, "/new"},
     readOnly + (guard.Immutable ? ": Operation not permitted" : ": Permission denied"), guard.Usable},
    {"refused write", {"mkdir", refused, "/new"},
     "Writing disabled on " + refused + ": the volume has features this program cannot write: huge_file"},
    {"missing host file", {"import", image, "/", dir / "none.txt"}, dir / "none.txt" + ": No such file or directory"},
    {"host file for a folder", {"export", image, "/abcd", plain}, plain + ": Not a directory"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    if (!c.Runs)
      continue; // root reads every file
    TCliResult r = Cli(c.Args);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "zarnfeld-cli: " + c.Line + "\n");
  }
  ::chmod(unreadable.c_str(), 0644);
}

TEST(CliErrors, AWriteBackThatFailsShowsTheFileAndTheReason)
{
  // Writes past 2 MiB of the file fail (EFBIG), as on a full host disk: the
  // copies of group 2 at close are the first to meet it.
  TTempDir dir;
  const std::string image = dir / "limited.img";
  MakeExt2(image, "16384", {"-t", "ext2", "-b", "1024"});
  TRunResult r = ::Run({"sh", "-c", "trap '' XFSZ; ulimit -f 2048; exec " + ShellWord(ZARNFELD_CLI) + " mkdir " +
                                    ShellWord(image) + " /new"});
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  // Said once, with the file and the reason; the log's lines stay in the log.
  EXPECT_EQ(r.Output, "zarnfeld-cli: Write failed: " + image + ": File too large\n");
  std::string report;
  EXPECT_TRUE(E2fsckFindsOnlyLeaks(image, &report)) << report;
}

// EROFS, EPERM and EACCES share one platform code; the message keeps the
// system's own reason.
TEST(CliErrors, AReadOnlyHostFilesystemIsNamedAsSuch)
{
  if (::geteuid() != 0)
    GTEST_SKIP() << "only root mounts the read-only folder";
  TTempDir dir;
  const std::string image = MakeSampleVolume(dir, {1, 1024});
  const std::string folder = dir / "ro";
  std::filesystem::create_directory(folder);
  if (::Run({"mount", "-t", "tmpfs", "-o", "ro,size=1m", "tmpfs", folder}).ExitCode != 0)
    GTEST_SKIP() << "no mount here";
  struct TUnmount
  {
    std::string Folder;
    ~TUnmount() { ::Run({"umount", Folder}); }
  } unmount{folder};
  for (const char* path : {"/abcd", "/sub"}) {
    SCOPED_TRACE(path);
    TCliResult r = Cli({"export", image, path, folder});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find(": Read-only file system\n"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("Permission denied"), std::string::npos) << r.Err;
  }
}
