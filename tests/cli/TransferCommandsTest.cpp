/*
 * Runs the export and import commands of zarnfeld-cli on ext2 images built in a temporary folder
 * and checks exit codes, error text and the files that come out. Imports are judged mainly through
 * debugfs and e2fsck, so the program is not its own witness; exports are compared with the host
 * tree that filled the image. Status 0 means success, even when special entries were passed over,
 * 1 a failed path or entry, 2 a wrong command line, and 128 plus the signal number an end by
 * Ctrl-C.
 */
#include "CliRun.h"
#include "Fixtures.h"

#include "support/Pattern.h"
#include "support/Run.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(CliExport, TreesAndFilesComeOutAsTheyWentIn)
{
  for (const TVolumeKind& kind : {TVolumeKind{0, 1024}, TVolumeKind{1, 4096}}) {
    SCOPED_TRACE(KindName(kind));
    TTempDir dir;
    std::string image = MakeSampleVolume(dir, kind);
    auto expected = HostFiles(dir / "tree");

    // The root's contents go into the folder itself; lost+found comes along.
    fs::create_directory(dir / "root");
    TCliResult root = Cli({"export", image, "/", dir / "root"});
    ASSERT_EQ(root.ExitCode, 0) << root.Err;
    // What the sample holds besides files and folders is counted, not silently dropped.
    EXPECT_EQ(root.Err, "zarnfeld-cli: 4 entries passed over: 1 character device, 1 fifo, 2 symbolic links\n");
    auto exported = HostFiles(dir / "root");
    // mke2fs makes lost+found itself, so the source tree lacks it. Erasing it by key checks that
    // it was exported as a folder, and the two maps must then be equal.
    EXPECT_EQ(exported.erase("lost+found/"), 1u);
    EXPECT_EQ(exported, expected);

    // A directory goes to folder/name/...; a file to folder/name.
    fs::create_directory(dir / "one");
    EXPECT_EQ(Cli({"export", image, "/sub", dir / "one"}).ExitCode, 0);
    EXPECT_EQ(HostFiles(dir / "one/sub"), HostFiles(dir / "tree/sub"));
    EXPECT_EQ(Cli({"export", image, "/sub/deeper/leaf", dir / "one"}).ExitCode, 0);
    EXPECT_EQ(ReadHostFile(dir / "one/leaf"), ReadHostFile(dir / "tree/sub/deeper/leaf"));
    // The inode's modification time comes along.
    struct stat st;
    ASSERT_EQ(::stat((dir / "one/leaf").c_str(), &st), 0);
    std::string mtime = Debugfs(image, "stat /sub/deeper/leaf");
    // debugfs prints times as eight hex digits after 0x, so the host's modification time is put in
    // the same form: 1000000000 becomes 3b9aca00.
    EXPECT_NE(mtime.find("mtime: 0x" + [&] {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(st.st_mtime));
      return std::string(hex);
    }()),
              std::string::npos);
  }
}

TEST(CliExport, TextPutsACarriageReturnBeforeEveryLineFeed)
{
  TTempDir dir;
  std::string image = MakeSampleVolume(dir, {1, 1024});
  TCliResult r = Cli({"export", "--text", image, "/abcde", dir.Path().string()});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // The carriage return goes in even where one is already there: the line end \r\n of "five" turns
  // into \r\r\n, the bare \n of "lines" into \r\n.
  EXPECT_EQ(ReadHostFile(dir / "abcde"), "five\r\r\nlines\r\n");
}

TEST(CliExport, FailuresAndWhatTheyLeave)
{
  TTempDir dir;
  std::string image = MakeSampleVolume(dir, {1, 1024});
  fs::create_directories(dir / "out/sub");
  const TErrorCase cases[] = {
    {{"export", image, "/sub", dir / "out"}, dir / "out/sub" + ": File exists"},
    {{"export", image, "/fast", dir / "out"}, image + ": /fast: neither a regular file nor a directory"},
    {{"export", image, "/sub", dir / "none"}, dir / "none" + ": No such file or directory"},
    {{"export", image, "/sub/.", dir / "out"}, image + ": /sub/.: the name cannot be a host file name"},
    {{"export", image, "/nope", dir / "out"}, image + ": /nope: No such file or directory"},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Args[2]);
    ExpectErrorLine(Cli(c.Args), c.Error);
  }
  EXPECT_TRUE(fs::is_empty(dir / "out/sub"));
}

TEST(CliExport, HostileNamesNeverLeaveTheFolder)
{
  TTempDir dir;
  std::string image = dir / "hostile.img";
  WriteHostFile(dir / "tree/x", "payload");
  WriteHostFile(dir / "tree/abc/y", "inner");
  MakeExt2(image, "1024", {"-t", "ext2", "-b", "1024"}, dir / "tree");
  // Names patched in place to ones of the same length: the entry's name
  // length and file-type byte, then the name.
  std::string bytes = ReadHostFile(image);
  // In an ext2 directory entry the name length and the file type are the two bytes just before the
  // name, hence at + 2. Length and record size are not touched, so the new name must be as long as
  // the old one. ASSERT_NE leaves the lambda only: an entry that is not found fails the test, but
  // the lines after the call still run.
  auto patch = [&bytes](const std::string& entry, const std::string& name) {
    size_t at = bytes.find(entry);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + 2, name.size(), name);
  };
  patch(std::string("\x01\x01x", 3), "/");
  // Length 3 and type 2, a directory. The literal is split because a, b and c are hex digits and
  // would otherwise be read as part of the \x02 escape.
  patch(std::string("\x03\x02" "abc", 5), "../");
  WriteHostFile(image, bytes);
  fs::create_directory(dir / "out");
  TCliResult r = Cli({"export", image, "/", dir / "out"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Err.find("zarnfeld-cli: Not exported: '/' (inode "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("zarnfeld-cli: Not exported: '../' (inode "), std::string::npos) << r.Err;
  // Only lost+found made it; nothing was written beside or above the folder.
  EXPECT_EQ(HostFiles(dir / "out"), (std::map<std::string, std::string>{{"lost+found/", ""}}));
  // y sits in the folder renamed to ../, so out/../y, that is dir/y, is where it would land if the
  // name were used as it is.
  EXPECT_FALSE(fs::exists(dir / "y"));
  EXPECT_FALSE(fs::exists(dir / "x"));
}

// A corrupt volume listing a directory inside itself: the export goes round
// once, passes over the directory where it comes back, and says so.
TEST(CliExport, ADirectoryInsideItselfIsPassedOver)
{
  TTempDir dir;
  std::string image = dir / "loop.img";
  WriteHostFile(dir / "tree/a/first", "one");
  WriteHostFile(dir / "tree/a/b/inner", "two");
  MakeExt2(image, "1024", {"-t", "ext2", "-b", "1024"}, dir / "tree");
  // The new entry points at the inode of /a, so a walk that followed it would go a, b, loop, b,
  // loop without end.
  Debugfs(image, "ln /a /a/b/loop", true);
  // ls -p lists one entry a line as fields between slashes, and the first entry of a directory is
  // "." with the directory's own inode number.
  const std::string a = Lines(Debugfs(image, "ls -p /a")).front();
  fs::create_directory(dir / "out");
  TCliResult r = Cli({"export", image, "/a", dir / "out"});
  EXPECT_EQ(r.ExitCode, 1);
  // For "/12/040755/" the second slash is at 3, so two characters from position 1 give "12".
  const std::string n = a.substr(1, a.find('/', 1) - 1); // "/N/mode/..." of "."
  EXPECT_NE(r.Err.find("zarnfeld-cli: Not exported: directory inode " + n + " lies within itself"), std::string::npos)
      << r.Err;
  EXPECT_EQ(HostFiles(dir / "out"), (std::map<std::string, std::string>{
                                       {"a/", ""}, {"a/first", "one"}, {"a/b/", ""}, {"a/b/inner", "two"}}));
}

TEST(CliImport, RoundTripsThroughExportAndStaysClean)
{
  for (const TVolumeKind& kind : {TVolumeKind{0, 1024}, TVolumeKind{1, 4096}}) {
    SCOPED_TRACE(KindName(kind));
    TTempDir dir;
    std::string tree = MakeSampleTree(dir, kind.BlockSize);
    std::string image = dir / "empty.img";
    MakeExt2(image, "8192", {"-t", "ext2", "-r", std::to_string(kind.Revision), "-b", std::to_string(kind.BlockSize)});
    // 2500 bytes leave the last block part full in both kinds: two blocks and 452 bytes with 1024,
    // less than one block with 4096.
    WriteHostFile(dir / "loose/one", std::string(2500, 'x'));
    WriteHostFile(dir / "loose/none", "");

    TCliResult r = Cli({"import", image, "/", tree, dir / "loose/one", dir / "loose/none"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "zarnfeld-cli: 2 entries passed over: 2 symbolic links\n");
    std::string report;
    // Consistency is checked apart from content, because files can read back well from a volume
    // whose bitmaps or counts are wrong.
    EXPECT_TRUE(E2fsckClean(image, &report)) << report;
    EXPECT_EQ(Debugfs(image, "cat /one"), std::string(2500, 'x'));
    EXPECT_NE(Debugfs(image, "stat /none").find("Size: 0\n"), std::string::npos);

    // Back out again: the same files and folders (the tree copy passes over
    // the host's symbolic links).
    std::filesystem::create_directory(dir / "out");
    TCliResult back = Cli({"export", image, "/tree", dir / "out"});
    ASSERT_EQ(back.ExitCode, 0) << back.Err;
    EXPECT_EQ(HostFiles(dir / "out/tree"), HostFiles(tree));
  }
}

TEST(CliImport, EachHostPathStandsAlone)
{
  TTempDir dir;
  std::string image = MakeSampleVolume(dir, {1, 1024});
  WriteHostFile(dir / "new/abcd", "not the volume's abcd");
  WriteHostFile(dir / "new/fresh", "fresh\n");
  // The path that works comes last, so its arrival shows that the two failures before it did not
  // end the import.
  TCliResult r = Cli({"import", image, "/", dir / "new/abcd", dir / "missing", dir / "new/fresh"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err, "zarnfeld-cli: " + image + ": An entry named \"abcd\" already exists\n"
                   "zarnfeld-cli: " + (dir / "missing") + ": No such file or directory\n");
  EXPECT_EQ(Debugfs(image, "cat /fresh"), "fresh\n");
  EXPECT_EQ(Debugfs(image, "cat /abcd"), "four\n");
  std::string report;
  EXPECT_TRUE(E2fsckClean(image, &report)) << report;

  // Taken after the partly successful import above, so it includes /fresh. The cases below must
  // change no byte of the image, not even counts or times in the superblock.
  const std::string before = ReadHostFile(image);
  const TErrorCase cases[] = {
    {{"import", image, "/abcd", dir / "new/fresh"}, image + ": /abcd: Not a directory"},
    {{"import", image, "/nope", dir / "new/fresh"}, image + ": /nope: No such file or directory"},
    {{"import", image, "/", "/"}, "/: the root of the host filesystem cannot be imported"},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Args[2] + " " + c.Args[3]);
    ExpectErrorLine(Cli(c.Args), c.Error);
    EXPECT_TRUE(ReadHostFile(image) == before);
  }
}

// "- NAME" takes standard input, from a file or a pipe, with the mode a new
// file gets and the other HOSTPATHs as usual.
TEST(CliImport, StandardInputBecomesANamedFile)
{
  TTempDir dir;
  std::string image = MakeSampleVolume(dir, {1, 1024});
  WriteHostFile(dir / "other", "other\n");
  const std::string big = Pattern(300000, 9);
  // The word after - is the entry name, and dir/other is again a normal host path. 300000 bytes
  // take 293 blocks of 1024; 12 direct and 256 singly indirect ones cover 268, so the last 25 need
  // the double indirect block.
  TCliResult redirected = Cli({"import", image, "/sub", "-", "from-file", dir / "other"}, big);
  EXPECT_EQ(redirected.ExitCode, 0) << redirected.Err;
  EXPECT_TRUE(Debugfs(image, "cat /sub/from-file") == big);
  EXPECT_EQ(Debugfs(image, "cat /sub/other"), "other\n");

  // The shell sets the umask and pipes the data, so standard input cannot be seeked here and its
  // size is not known beforehand.
  TRunResult piped = ::Run({"sh", "-c", "umask 027; printf 'piped\\n' | " + ShellWord(ZARNFELD_CLI) + " import " +
                                          ShellWord(image) + " / - from-pipe"});
  EXPECT_EQ(piped.ExitCode, 0) << piped.Output;
  EXPECT_EQ(Cli({"cat", image, "/from-pipe"}).Out, "piped\n");
  // 0666 without the bits of umask 027 is 0640, which ls shows as rw-r-----.
  EXPECT_EQ(Cli({"ls", "-l", image, "/from-pipe"}).Out.substr(0, 10), "-rw-r-----");
  std::string report;
  EXPECT_TRUE(E2fsckClean(image, &report)) << report;

  // A lone - is a mistake in the command line and gives status 2; a name with a slash counts as a
  // failed import and gives status 1.
  TCliResult noName = Cli({"import", image, "/", "-"});
  EXPECT_EQ(noName.ExitCode, 2);
  TCliResult badName = Cli({"import", image, "/", "-", "a/b"}, "x");
  EXPECT_EQ(badName.ExitCode, 1);
  EXPECT_EQ(badName.Err, "zarnfeld-cli: standard input: 'a/b' cannot be an entry name\n");
}

TEST(CliExport, ProgressShowsOnlyOnATerminal)
{
  TTempDir dir;
  std::string image = MakeSampleVolume(dir, {1, 1024});
  std::filesystem::create_directory(dir / "out");
  // script(1) gives the command a terminal.
  TRunResult tty = ::Run({"script", "-qec",
                          ShellWord(ZARNFELD_CLI) + " export " + ShellWord(image) + " /sub " + ShellWord(dir / "out"),
                          "/dev/null"});
  EXPECT_EQ(tty.ExitCode, 0) << tty.Output;
  // rfind with position 0 can match only at the start. Carriage return and the erase-line escape
  // come first, so an update overwrites the line before it; then follows the file counter.
  EXPECT_EQ(tty.Output.rfind("\r\033[K[1/", 0), 0u) << tty.Output;
  EXPECT_NE(tty.Output.find("/out/sub/inner"), std::string::npos) << tty.Output;
  // The line is cleared at the end.
  EXPECT_EQ(tty.Output.substr(tty.Output.size() - 4), "\r\033[K");
  EXPECT_EQ(ReadHostFile(dir / "out/sub/inner"), "inside\n");
}

TEST(CliImport, AFullVolumeNamesTheFileTakesItBackAndGoesOn)
{
  TTempDir dir;
  std::string image = dir / "small.img";
  MakeExt2(image, "1024", {"-t", "ext2", "-b", "1024"});
  WriteHostFile(dir / "big", std::string(2000000, 'b'));
  WriteHostFile(dir / "tree/one", "1");
  // Order matters: big fills the volume before tree is tried, so blocks that it kept would be
  // lacking for tree.
  TCliResult r = Cli({"import", image, "/", dir / "big", dir / "tree"});
  EXPECT_EQ(r.ExitCode, 1);
  // The file that did not fit goes whole; the tree after it fits.
  EXPECT_EQ(r.Err, "zarnfeld-cli: " + image + ": '" + (dir / "big") + "' not imported: No more free Blocks in group 1\n");
  EXPECT_NE(Debugfs(image, "stat /big").find("File not found"), std::string::npos);
  EXPECT_EQ(Debugfs(image, "cat /tree/one"), "1");
  std::string report;
  EXPECT_TRUE(E2fsckClean(image, &report)) << report;
}

TEST(CliImport, CtrlCWaitsUntilTheVolumeIsClosed)
{
  TTempDir dir;
  std::string image = dir / "v.img";
  MakeExt2(image, "8192", {"-t", "ext2", "-b", "1024"});
  std::vector<std::string> args = {"import", image, "/"};
  const std::vector<std::string> bigs = {"big1", "big2", "big3", "big4"};
  for (const std::string& big : bigs) {
    WriteHostFile(dir / big, std::string(300000, 'z'));
    args.push_back(dir / big);
  }
  WriteHostFile(dir / "tree/after", "after");
  args.push_back(dir / "tree");
  // SIGINT comes as the second file is about to be copied in.
  TCliResult r = CliSignalledAtFile(args, 2, SIGINT);
  // 128 + SIGINT is 130, the status a shell reports for a program ended by Ctrl-C. big2 was under
  // way and is finished, so big3 is the first path left out.
  EXPECT_EQ(r.ExitCode, 128 + SIGINT) << r.Err;
  EXPECT_EQ(r.Err, "zarnfeld-cli: interrupted: " + (dir / "big3") + " and what follows it not imported\n");
  std::string report;
  EXPECT_TRUE(E2fsckClean(image, &report)) << report;
  // What was begun was finished; what came after was not started.
  for (const char* big : {"big1", "big2"})
    EXPECT_NE(Debugfs(image, std::string("stat /") + big).find("Size: 300000\n"), std::string::npos) << big;
  // For a name that does not exist debugfs prints an error without an inode dump, so "Size: " does
  // not occur.
  for (const char* later : {"big3", "big4", "tree"})
    EXPECT_EQ(Debugfs(image, std::string("stat /") + later).find("Size: "), std::string::npos) << later;
}

// A full volume during a tree import: the file that did not fit is taken back
// whole and named; the folder made for it keeps its mode.
TEST(CliImport, AFileThatDoesNotFitIsTakenBackAndItsFolderKeepsItsMode)
{
  TTempDir dir;
  std::string image = dir / "full.img";
  MakeExt2(image, "8192", {"-t", "ext2"});
  WriteHostFile(dir / "dir/huge", std::string(12 * 1024 * 1024, 'h'));
  ::chmod((dir / "dir").c_str(), 0750);
  TCliResult r = Cli({"import", image, "/", dir / "dir"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Err.find("'" + (dir / "dir/huge") + "' not imported: No more free Blocks"), std::string::npos) << r.Err;
  EXPECT_NE(Debugfs(image, "stat /dir/huge").find("File not found"), std::string::npos);
  // The mode must be set even when the folder's contents failed; 0750 came from the chmod of the
  // host folder.
  EXPECT_NE(Debugfs(image, "stat /dir").find("Mode:  0750"), std::string::npos) << Debugfs(image, "stat /dir");
  std::string report;
  EXPECT_TRUE(E2fsckClean(image, &report)) << report;
}

// Inodes running out: each file that found none is named in an error line,
// the others are in, and the volume stays sound.
TEST(CliImport, FilesWithoutAnINodeAreNamed)
{
  TTempDir dir;
  std::string image = dir / "few.img";
  // -N 32 asks for 32 inodes, and ext2 itself takes part of them. How many are left is not assumed
  // below: the test counts.
  MakeExt2(image, "1024", {"-t", "ext2", "-N", "32"});
  // f100 to f119 have the same length, so none is part of another; with f1 and f10 the search in
  // the listing would count f1 wrongly.
  for (int i = 0; i < 20; ++i)
    WriteHostFile(dir / ("src/f" + std::to_string(100 + i)), "x");
  TCliResult r = Cli({"import", image, "/", dir / "src"});
  EXPECT_EQ(r.ExitCode, 1);
  std::istringstream lines(r.Err);
  int named = 0;
  for (std::string line; std::getline(lines, line); ++named)
    EXPECT_TRUE(line.rfind("zarnfeld-cli: '" + (dir / "src/f"), 0) == 0 &&
                line.find("' not imported: No more free INodes in group 1") != std::string::npos)
      << line;
  const std::string listing = Debugfs(image, "ls /src");
  int imported = 0;
  for (int i = 0; i < 20; ++i)
    imported += listing.find("f" + std::to_string(100 + i)) != std::string::npos;
  EXPECT_GT(named, 0) << r.Err;
  // Refused and imported files must add up to 20: with 3 error lines, 17 names are in the listing.
  // A file dropped silently would make the sum smaller, one both named and left in the volume
  // larger.
  EXPECT_EQ(named + imported, 20) << r.Err << listing;
  std::string report;
  EXPECT_TRUE(E2fsckClean(image, &report)) << report;
}

TEST(CliExport, FilesAndFoldersKeepTheirPermissionsWithinTheUmask)
{
  TTempDir dir;
  const fs::path tree = dir / "tree";
  fs::create_directories(tree / "top/locked");
  fs::create_directories(tree / "top/shared");
  WriteHostFile(tree / "top/private", "p");
  WriteHostFile(tree / "top/tool", "t");
  WriteHostFile(tree / "top/setuid", "s");
  WriteHostFile(tree / "top/locked/inner", "i");
  // The files are written before this, because an ordinary user cannot create inner in locked once
  // that has mode 0500.
  const std::pair<const char*, mode_t> modes[] = {
    {"top/private", 0600},      {"top/tool", 0755},      {"top/setuid", 04750},
    {"top/locked/inner", 0644}, {"top/locked", 0500},    {"top/shared", 0777},
    {"top", 0751},
  };
  for (const auto& [path, mode] : modes)
    ASSERT_EQ(::chmod((tree / path).c_str(), mode), 0) << path;
  // Folder times are set after their contents; the time must survive them.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const char* folder : {"top/locked", "top"})
    ASSERT_EQ(::utimensat(AT_FDCWD, (tree / folder).c_str(), old, 0), 0);
  const std::string image = dir / "volume.img";
  MakeExt2(image, "2048", {"-b", "1024"}, tree);

  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    const fs::path out = dir / ("out" + std::to_string(mask));
    fs::create_directory(out);
    // The umask belongs to the whole process and is inherited by a child, so it is set just for
    // the run and put back before ASSERT_EQ can leave the test.
    const mode_t before = ::umask(mask);
    const TCliResult result = Cli({"export", image, "/top", out});
    ::umask(before);
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    for (const auto& [path, mode] : modes) {
      struct stat st;
      // Finding inner shows that locked got its 0500 after its contents; set earlier, that mode
      // would keep an ordinary user from writing inner.
      ASSERT_EQ(::lstat((out / path).c_str(), &st), 0) << path;
      // With mask 022, setuid 04750 becomes 0750 and shared 0777 becomes 0755. The 07777 on the
      // left keeps the set-id bits in the comparison, so one that survived would show.
      EXPECT_EQ(st.st_mode & 07777, mode & 0777 & ~mask) << path; // set-id bits go, as cp drops them
    }
    for (const char* folder : {"top/locked", "top"}) {
      struct stat st;
      ASSERT_EQ(::stat((out / folder).c_str(), &st), 0);
      // Creating entries moves a folder's modification time to now, so the old value is right only
      // if the export sets it after the contents.
      EXPECT_EQ(st.st_mtime, 1000000000) << folder;
    }
    // Put write access back so that the temporary folder can be removed.
    ::chmod((out / "top/locked").c_str(), 0700);
  }
}

// Ctrl-C while a file is being written: that file is removed, nothing after
// it is started, and the program then ends by the signal.
TEST(CliExport, CtrlCRemovesTheFileBeingWrittenAndEndsTheExport)
{
  TTempDir dir;
  WriteHostFile(dir / "tree/big", std::string(4 << 20, 'b'));
  WriteHostFile(dir / "tree/later/x", "x");
  const std::string image = dir / "v.img";
  MakeExt2(image, "16384", {"-t", "ext2", "-b", "4096"}, dir / "tree");
  const std::string out = dir / "out";
  fs::create_directory(out);

  // SIGINT comes as the big file is about to be written, its host file open.
  TCliResult r = CliSignalledAtFile({"export", image, "/", out}, 1, SIGINT);
  EXPECT_EQ(r.ExitCode, 128 + SIGINT) << r.Err;
  // Unlike an import, which finishes the file it has begun, an export removes it, so the count
  // stays 0.
  EXPECT_EQ(r.Err, "zarnfeld-cli: interrupted: 0 files exported, the one being written removed\n");
  // Empty also means that no folder was made for later or lost+found.
  EXPECT_TRUE(fs::is_empty(out));
}

// import -a, --owner and --replace as the command line spells them; what each
// keeps is tested with the import itself (transfer_archive_test).
TEST(CliImport, ArchiveOwnerAndReplaceOptions)
{
  TTempDir dir;
  const std::string image = dir / "volume.img";
  MakeExt2(image, "8192", {"-t", "ext2"});
  WriteHostFile(dir / "tree/file", "first");
  fs::create_symlink("file", dir / "tree/link");
  ::Run({"mkfifo", dir / "tree/fifo"});
  fs::create_symlink("tree/file", dir / "alone");

  TCliResult r = Cli({"import", "-a", "--owner", "5:6", image, "/", dir / "tree", dir / "alone"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // With -a links and fifos are imported, so the line about entries passed over must not appear.
  EXPECT_EQ(r.Out + r.Err, "");
  std::string report;
  EXPECT_TRUE(E2fsckClean(image, &report)) << report;
  // debugfs says "Fast link dest" when the target is stored in the inode itself, as ext2 does with
  // short ones.
  EXPECT_NE(Debugfs(image, "stat /tree/link").find("Fast link dest: \"file\""), std::string::npos);
  EXPECT_NE(Debugfs(image, "stat /alone").find("Fast link dest: \"tree/file\""), std::string::npos);
  EXPECT_NE(Debugfs(image, "stat /tree/fifo").find("Type: FIFO"), std::string::npos);
  EXPECT_NE(Debugfs(image, "stat /tree/file").find("User:     5   Group:     6"), std::string::npos);

  WriteHostFile(dir / "again/tree/file", "second");
  r = Cli({"import", image, "/", dir / "again/tree"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Err.find("already exists"), std::string::npos) << r.Err;
  r = Cli({"import", "--replace", "--owner=7:8", image, "/", dir / "again/tree"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_TRUE(E2fsckClean(image, &report)) << report;
  EXPECT_EQ(Debugfs(image, "cat /tree/file"), "second");
  EXPECT_NE(Debugfs(image, "stat /tree/file").find("User:     7   Group:     8"), std::string::npos);
  // again/tree has no link, yet /tree/link stays: --replace swaps the files that clash and does
  // not empty the folder first.
  EXPECT_NE(Debugfs(image, "stat /tree/link").find("Fast link dest"), std::string::npos);

  // No colon, no numbers, an empty half on either side, one part too many, and 4294967295, which
  // is 2^32 - 1, the id that chown takes as "leave unchanged".
  for (const char* owner : {"5", "a:b", ":6", "5:", "5:6:7", "4294967295:0"}) {
    SCOPED_TRACE(owner);
    r = Cli({"import", "--owner", owner, image, "/", dir / "tree"});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find("--owner wants UID:GID"), std::string::npos) << r.Err;
  }
}
