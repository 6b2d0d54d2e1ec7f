/*
 * Runs mkdir, mv, rm and import on ext2 images through the command line, then judges the result
 * with debugfs and e2fsck rather than with the program's own reading. Successful edits must leave
 * a volume that e2fsck accepts. Refused ones must leave the image byte for byte as it was, which
 * the tests check against a copy read beforehand. The later tests cover volumes that may be read
 * but not written: one not cleanly unmounted, one with an unsupported feature and one with a
 * damaged group descriptor.
 */
#include "CliRun.h"
#include "Fixtures.h"

#include "support/Run.h"

#include <gtest/gtest.h>

namespace {

// Looks through debugfs's listing, so a name counts as present or gone by what is on the disk,
// whatever the program reports.
bool Lists(const std::string& image, const std::string& dir, const std::string& name)
{
  for (const TDebugfsEntry& e : DebugfsListing(image, dir))
    if (e.Name == name)
      return true;
  return false;
}

// Uses EXPECT, so a failed check prints e2fsck's report and the test still goes on to the later
// steps.
void ExpectClean(const std::string& image)
{
  std::string report;
  EXPECT_TRUE(E2fsckClean(image, &report)) << report;
}

} // namespace

TEST(CliEdit, MkdirRmAndMvLeaveACleanVolume)
{
  // The steps below build on each other within one image, and each kind starts again from a fresh
  // sample volume.
  for (const TVolumeKind& kind : {TVolumeKind{0, 1024}, TVolumeKind{1, 1024}, TVolumeKind{1, 4096}}) {
    SCOPED_TRACE(KindName(kind));
    TTempDir dir;
    std::string image = MakeSampleVolume(dir, kind);

    TCliResult made = Cli({"mkdir", image, "/sub/new"});
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    EXPECT_EQ(made.Out + made.Err, "");
    // A trailing slash after the new name is accepted.
    ASSERT_EQ(Cli({"mkdir", image, "/sub/new/inner/"}).ExitCode, 0);
    ExpectClean(image);
    auto listing = DebugfsListing(image, "/sub/new");
    // The three entries are ".", ".." and "inner", in that order, so index 2 is the new directory.
    ASSERT_EQ(listing.size(), 3u);
    EXPECT_EQ(listing[2].Name, "inner");
    // The mask 0170000 keeps the file type bits, and 040000 is a directory.
    EXPECT_EQ(listing[2].Mode & 0170000, 040000u);
    EXPECT_NE(listing[2].Mode & 0700, 0u); // enterable by its owner once mounted
    // Entry 0 is "." and so carries the count of /sub itself: its name in the root, its own "."
    // and one ".." from each of two subdirectories, of which "new" is one.
    EXPECT_EQ(DebugfsListing(image, "/sub")[0].Links, 4u);

    // The last operand is a bare new name, not a path: the entry stays in its directory.
    ASSERT_EQ(Cli({"mv", image, "/abcdefgh", "renamed"}).ExitCode, 0);
    ExpectClean(image);
    EXPECT_FALSE(Lists(image, "/", "abcdefgh"));
    // The renamed file must still have the content of the host file it was made from.
    EXPECT_EQ(Debugfs(image, "cat /renamed"), ReadHostFile(dir / "tree/abcdefgh"));

    ASSERT_EQ(Cli({"rm", image, "/double"}).ExitCode, 0);
    ExpectClean(image);
    EXPECT_FALSE(Lists(image, "/", "double"));

    // A tree with files, subdirectories and links, and the device and fifo.
    ASSERT_EQ(Cli({"rm", "-r", image, "/sub"}).ExitCode, 0);
    ASSERT_EQ(Cli({"rm", image, "/dev"}).ExitCode, 0);
    // -r is also accepted for an entry that is not a directory.
    ASSERT_EQ(Cli({"rm", "-r", image, "/fifo"}).ExitCode, 0);
    ASSERT_EQ(Cli({"rm", image, "/fast"}).ExitCode, 0);
    ASSERT_EQ(Cli({"rm", image, "/slow"}).ExitCode, 0);
    ExpectClean(image);
    for (const char* name : {"sub", "dev", "fifo", "fast", "slow"})
      EXPECT_FALSE(Lists(image, "/", name)) << name;
    EXPECT_EQ(DebugfsListing(image, "/")[0].Links, 3u); // ".", "..", lost+found's ".."
  }
}

TEST(CliEdit, FailedCommandsChangeNothing)
{
  TTempDir dir;
  std::string image = MakeSampleVolume(dir, {1, 1024});
  const std::string before = ReadHostFile(image);
  // ExpectErrorLine compares only the start of the line, so the case with the empty name fixes the
  // image and the path but leaves the reason open.
  const TErrorCase cases[] = {
    {{"mkdir", image, "/sub"}, image + ": /sub: An entry named \"sub\" already exists"},
    {{"mkdir", image, "/nope/new"}, image + ": /nope/new: No such file or directory"},
    {{"mkdir", image, "/abcd/new"}, image + ": /abcd/new: Not a directory"},
    {{"mkdir", image, "/"}, image + ": /: File exists"},
    {{"mkdir", image, "/sub/.."}, image + ": /sub/..: \"..\" is a reserved name"},
    {{"mv", image, "/abcde", "a"}, image + ": /abcde: An entry named \"a\" already exists"},
    {{"mv", image, "/abcde", "x/y"}, image + ": /abcde: A name may not hold \"/\" or a zero byte"},
    {{"mv", image, "/abcde", ""}, image + ": /abcde: "},
    {{"mv", image, "/", "root"}, image + ": /: cannot rename the root directory"},
    {{"rm", image, "/sub"}, image + ": /sub: Is a directory (rm -r removes it with everything below it)"},
    {{"rm", "-r", image, "/"}, image + ": /: cannot remove the root directory"},
    {{"rm", "-r", image, "/sub/."}, image + ": /sub/.: cannot remove it: name the entry itself, not '.'"},
    {{"rm", image, "/hard"}, image + ": /hard: cannot remove it alone: 'abcd' in the same directory names the same inode"},
    {{"mv", image, "/hard", "x"}, image + ": /hard: cannot rename it alone: 'abcd' in the same directory names the same inode"},
    {{"rm", image, "/nope"}, image + ": /nope: No such file or directory"},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args.back());
    ExpectErrorLine(Cli(c.Args), c.Error);
    // Compared after every case, since all of them share one image and a stray write should be
    // reported under the command that made it.
    EXPECT_TRUE(ReadHostFile(image) == before);
  }
  TCliResult missing = Cli({"mkdir", dir / "none.img", "/x"});
  EXPECT_EQ(missing.Err, "zarnfeld-cli: " + (dir / "none.img") + ": No such file or directory\n");
}

// A volume whose state says it was not cleanly unmounted is left alone with
// the advice to check it, unless --force-write; either way the state stays.
TEST(CliEdit, AVolumeAskingForACheckIsWrittenOnlyWithForceWrite)
{
  TTempDir dir;
  std::string image = dir / "dirty.img";
  MakeExt2(image, "2048", {"-t", "ext2"});
  // State 0 has the valid bit clear, which is how ext2 marks a volume that was not cleanly
  // unmounted.
  Debugfs(image, "ssv state 0", true);
  const std::string before = ReadHostFile(image);
  TCliResult refused = Cli({"mkdir", image, "/new"});
  ExpectErrorLine(refused, "Writing disabled on " + image + ": its state says it was not cleanly unmounted");
  EXPECT_NE(refused.Err.find("e2fsck"), std::string::npos) << refused.Err;
  EXPECT_TRUE(ReadHostFile(image) == before);
  TCliResult forced = Cli({"--force-write", "mkdir", image, "/new"});
  EXPECT_EQ(forced.ExitCode, 0) << forced.Err;
  EXPECT_NE(Debugfs(image, "stat /new").find("Type: directory"), std::string::npos);
  // The forced write must not mark the volume clean, or the check it still needs would no longer
  // be asked for.
  EXPECT_NE(Debugfs(image, "stats").find("Filesystem state:         not clean"), std::string::npos);
}

// ext2 files huge_file under the features that forbid writing but allow reading. Each writing
// command must therefore be refused by name of the feature, while cat at the end still gets the
// content.
TEST(CliEdit, VolumesWithFeaturesThatCannotBeWrittenAreLeftAlone)
{
  TTempDir dir;
  WriteHostFile(dir / "tree/file", "kept\n");
  std::string image = dir / "huge.img";
  MakeExt2(image, "2048", {"-t", "ext2", "-O", "huge_file"}, dir / "tree");
  const std::string before = ReadHostFile(image);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"mkdir", image, "/new"}, {"rm", image, "/file"}, {"mv", image, "/file", "x"},
        {"import", image, "/", dir / "tree/file"}}) {
    SCOPED_TRACE(args[0]);
    TCliResult r = Cli(args);
    ExpectErrorLine(r, "Writing disabled on " + image + ": ");
    EXPECT_NE(r.Err.find("huge_file"), std::string::npos) << r.Err;
    EXPECT_TRUE(ReadHostFile(image) == before);
  }
  EXPECT_EQ(Cli({"cat", image, "/file"}).Out, "kept\n");
}

// A group descriptor damaged in the primary table only: the read side takes
// its backup, and a write is refused with that reason, so no backup takes the
// damage; e2fsck finds the volume as it was before.
TEST(CliEdit, ADamagedDescriptorIsNeverWrittenOverItsBackups)
{
  TTempDir dir;
  const std::string image = dir / "rev0.img";
  // Revision 0 has no sparse superblocks, so every group keeps a backup of the descriptor table.
  // With 8192 blocks to a group, 24576 blocks make three groups and two backups.
  MakeExt2(image, "24576", {"-t", "ext2", "-r", "0", "-b", "1024"}); // three groups
  ExpectClean(image);
  std::string bytes = ReadHostFile(image);
  // Group 2's bg_inode_table in the table at block 2, its copies at 8194 and 16386.
  const size_t field = 2 * 1024 + 32 + 8;
  // The offset is 2048 + 32 + 8 = 2088, inside the second 32-byte descriptor, so the messages
  // count groups from one. The bytes are little-endian, 0x000F423F, a block far past the volume's
  // 24576. The explicit length 4 keeps the closing zero byte in the string.
  bytes.replace(field, 4, std::string("\x3F\x42\x0F\x00", 4)); // 999999
  WriteHostFile(image, bytes);
  // Reads the image anew at each call, so the two results show the backups before and after the
  // refused writes. One block of each copy is enough: three descriptors take 96 bytes.
  auto backups = [&] {
    const std::string now = ReadHostFile(image);
    return now.substr(8194 * 1024, 1024) + now.substr(16386 * 1024, 1024);
  };
  const std::string backupsBefore = backups();
  // With -n e2fsck opens the image read-only and repairs nothing, so this run can serve as the
  // baseline for the one at the end.
  const TRunResult fsckBefore = ::Run({"e2fsck", "-fn", image});
  EXPECT_NE(fsckBefore.Output.find("Group descriptors look bad... trying backup blocks"), std::string::npos)
    << fsckBefore.Output;

  const std::string warning = "Group 2 has a damaged descriptor: its backup is read instead";
  TCliResult listed = Cli({"ls", image, "/"});
  EXPECT_EQ(listed.ExitCode, 0) << listed.Err;
  EXPECT_NE(listed.Err.find("warning: " + warning), std::string::npos) << listed.Err;
  // --force-write overrides the unclean state in the test above, but not a damaged descriptor:
  // both command lines must be refused.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"mkdir", image, "/y"}, {"--force-write", "mkdir", image, "/y"}}) {
    TCliResult refused = Cli(args);
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_NE(refused.Err.find("zarnfeld-cli: Writing disabled on " + image +
                               ": group 2 has a damaged descriptor; check it with e2fsck -f first"),
              std::string::npos)
      << refused.Err;
    EXPECT_TRUE(ReadHostFile(image) == bytes);
  }
  EXPECT_TRUE(backups() == backupsBefore);
  // The volume is still damaged, so a clean result cannot be expected; the same exit status and
  // the same text show that nothing got worse.
  const TRunResult fsckAfter = ::Run({"e2fsck", "-fn", image});
  EXPECT_EQ(fsckAfter.ExitCode, fsckBefore.ExitCode);
  EXPECT_EQ(fsckAfter.Output, fsckBefore.Output);
  // The read side still sees the damage, and still reads around it.
  EXPECT_NE(Cli({"ls", image, "/"}).Err.find(warning), std::string::npos);
}
