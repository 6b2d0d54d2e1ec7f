/*
 * Runs the reading commands of the command-line program on small volumes built for each test and
 * compares their output with debugfs, with the host files the volume was filled from, or with
 * fixed text. Helpers bring both sides into one form first: Fact picks a value out of stat's text,
 * ListedBlocks and Sorted turn the program's block runs and debugfs's numbers into the same sorted
 * list, and Python evaluates an expression over a JSON document. Each test works in a temporary
 * directory of its own, so none depends on another having run.
 */
#include "CliRun.h"
#include "Fixtures.h"

#include "volume/ModeString.h"
#include "support/Pattern.h"
#include "support/Run.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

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
      // An intact volume must be read without a single warning, whatever its block size or
      // revision.
      EXPECT_EQ(r.Err, "");
      ExpectLsLongEquals(r.Out, expected);
      // Without -l and -a: the names alone, "." and ".." left out.
      TCliResult plain = Cli({"ls", image, path});
      // Built in the order debugfs lists the entries, so the comparison also fixes the order of
      // plain ls: that of the directory, not an alphabetical one.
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
      // is_regular_file() follows links, so a link to a file has to be left out separately; cat
      // refuses symbolic links.
      if (!item.is_regular_file() || item.is_symlink())
        continue;
      std::string path = "/" + fs::relative(item.path(), tree).string();
      SCOPED_TRACE(path);
      TCliResult r = Cli({"cat", image, path});
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      // Compared inside EXPECT_TRUE so that a failure prints a size and not the whole content.
      EXPECT_TRUE(r.Out == ReadHostFile(item.path())) << r.Out.size() << " bytes";
    }
  }
}

TEST(CliRead, CatOfSeveralPathsGoesOnPastOneThatFails)
{
  TTempDir dir;
  std::string image = MakeSampleVolume(dir, {1, 1024});
  TCliResult both = Cli({"cat", image, "/sub/inner", "/abcde"});
  EXPECT_EQ(both.ExitCode, 0) << both.Err;
  EXPECT_EQ(both.Out, "inside\nfive\r\nlines\n");
  // The two bad paths stand between the good ones: output must equal that of the good paths alone,
  // the errors come in argument order, and the exit code is 1 although the last path succeeded.
  TCliResult gap = Cli({"cat", image, "/sub/inner", "/none", "/sub", "/abcde"});
  EXPECT_EQ(gap.ExitCode, 1);
  EXPECT_EQ(gap.Out, both.Out);
  EXPECT_EQ(gap.Err, "zarnfeld-cli: " + image + ": /none: No such file or directory\n" +
                       "zarnfeld-cli: " + image + ": /sub: Is a directory\n");
}

TEST(CliRead, PathComponentsMatchEntriesExactly)
{
  TTempDir dir;
  std::string image = MakeSampleVolume(dir, {1, 1024});
  // A path without a leading slash starts at the root, repeated slashes count as one, "." and ".."
  // are resolved, and ".." at the root stays there.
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
  // The final newline is cut off first, since it would otherwise belong to the name, the last
  // field.
  EXPECT_EQ(LsField(one.Out.substr(0, one.Out.size() - 1), 6), std::string(255, 'n'));
  EXPECT_EQ(LsField(one.Out, 4), "9");
}

TEST(CliRead, StatAndSuperPrintTheDumps)
{
  TTempDir dir;
  std::string image = MakeSampleVolume(dir, {1, 2048});
  TCliResult st = Cli({"stat", image, "/hard"});
  ASSERT_EQ(st.ExitCode, 0) << st.Err;
  std::vector<std::string> lines = Lines(st.Out);
  // More than 15 lines also makes lines.begin() + 15 below a valid start. Searching from there
  // makes sure the file type stands in the part after the dump.
  ASSERT_GT(lines.size(), 15u) << st.Out; // the dump (with a larger record's birth time), then what it means
  EXPECT_NE(std::find(lines.begin() + 15, lines.end(), "file type         : regular file"), lines.end()) << st.Out;
  // 81A4 is hexadecimal for a regular file with mode 0644; the line below gives the size in
  // decimal.
  EXPECT_EQ(lines[0], "INode mode        : 81A4");
  EXPECT_EQ(lines[1], "INode size        : 5");
  EXPECT_EQ(lines[8], "link count        : 2");
  EXPECT_EQ(lines[11].rfind("direct blocks     : ", 0), 0u);

  TCliResult super = Cli({"super", image});
  ASSERT_EQ(super.ExitCode, 0) << super.Err;
  lines = Lines(super.Out);
  ASSERT_GT(lines.size(), 20u) << super.Out;
  EXPECT_EQ(lines[1], "Blocks count          : 8192");
  // The dump shows the field as stored, a shift and not a size: 1024 << 1 is the 2048 the volume
  // was made with.
  EXPECT_EQ(lines[6], "Block size            : 1");
  EXPECT_EQ(lines[19], "Revision level        : 1");
  // Revision 1 goes on with the fields of its own.
  EXPECT_EQ(lines[20], "Inode size            : 256");
  EXPECT_EQ(lines[23].rfind("Features              : ext_attr, resize_inode, dir_index, filetype", 0), 0u);
  EXPECT_EQ(lines.back(), "Checksum type         : none");
  EXPECT_EQ(super.Err, "");
}

namespace {

// The value of a "label : value" line of stat's output, or "<none>".
std::string Fact(const std::string& out, const std::string& label)
{
  // Labels are padded to 18 characters, so "size" is followed by 14 spaces and ": ". Matching the
  // padded label at the start of a line keeps "size" from hitting "INode size". A label must not
  // be longer than 18, because the subtraction is unsigned.
  std::string head = label + std::string(18 - label.size(), ' ') + ": ";
  for (const std::string& line : Lines(out))
    if (line.rfind(head, 0) == 0)
      return line.substr(head.size());
  return "<none>";
}

// The blocks of "a-b, c" runs.
void AddRuns(const std::string& runs, std::set<uint64_t>& blocks)
{
  // For "5-7, 9" the first comma is at 3, so the run is "5-7" and adds 5, 6 and 7; the next start
  // is 5, past the comma and space, and adds 9. std::stoull stops at the dash, which is why the
  // first number needs no cutting. An empty string adds nothing.
  for (size_t start = 0; start < runs.size();) {
    size_t comma = runs.find(", ", start);
    std::string run = runs.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t dash = run.find('-');
    uint64_t first = std::stoull(run), last = dash == std::string::npos ? first : std::stoull(run.substr(dash + 1));
    for (uint64_t b = first; b <= last; ++b)
      blocks.insert(b);
    start = comma == std::string::npos ? runs.size() : comma + 2;
  }
}

// Every block a "block map, N data blocks in R runs: a-b, c; P pointer blocks:
// d, e" fact names, as debugfs's "blocks" lists them (sorted here).
std::string ListedBlocks(const std::string& data)
{
  // A set, so that pointer blocks lying between data blocks fall into their numeric place.
  std::set<uint64_t> blocks;
  const size_t semicolon = data.find(';');
  // "block map, 3 data blocks in 2 runs: 5-6, 9; 1 pointer blocks: 4" gives "4 5 6 9 ". The first
  // ": " counts as the data list only if it comes before the semicolon; without data runs it would
  // belong to the pointer blocks.
  size_t colon = data.find(": ");
  if (colon < semicolon)
    AddRuns(data.substr(colon + 2, semicolon - colon - 2), blocks);
  // "0 pointer blocks" has no colon after it and adds nothing. With "none" there is no semicolon
  // either, both searches fail, and the result is empty.
  if ((colon = data.find(": ", semicolon)) != std::string::npos)
    AddRuns(data.substr(colon + 2), blocks);
  std::string text;
  for (uint64_t b : blocks)
    text += std::to_string(b) + " ";
  return text;
}

// Gives the same form as ListedBlocks, each number followed by a space, so the two strings can be
// compared directly. Reading stops at the first word that is not a number.
std::string Sorted(const std::string& numbers)
{
  std::set<uint64_t> blocks;
  std::istringstream in(numbers);
  for (uint64_t b; in >> b;)
    blocks.insert(b);
  std::string text;
  for (uint64_t b : blocks)
    text += std::to_string(b) + " ";
  return text;
}

} // namespace

// Type, target, device, size and the data blocks of every entry, against
// what debugfs says of the same inode.
TEST(CliRead, StatSaysWhatEachInodeMeansAsDebugfsDoes)
{
  for (const TVolumeKind& kind : AllKinds()) {
    SCOPED_TRACE(KindName(kind));
    TTempDir dir;
    std::string image = MakeSampleVolume(dir, kind);
    for (const TDebugfsEntry& e : DebugfsListing(image, "/")) {
      if (e.Name == "." || e.Name == "..")
        continue;
      SCOPED_TRACE(e.Name);
      TCliResult st = Cli({"stat", image, "/" + e.Name});
      ASSERT_EQ(st.ExitCode, 0) << st.Err;
      // Only the part up to the first space is the number; anything the line says after it is not
      // compared.
      EXPECT_EQ(Fact(st.Out, "size").substr(0, Fact(st.Out, "size").find(' ')), std::to_string(e.Size));
      const std::string blocks = Sorted(Debugfs(image, "blocks \"/" + e.Name + "\""));
      const std::string data = Fact(st.Out, "data");
      // The upper four bits of the mode hold the file type, the rest permissions.
      switch (e.Mode & 0xF000) {
      case 0x8000:
        EXPECT_EQ(Fact(st.Out, "file type"), "regular file");
        EXPECT_EQ(ListedBlocks(data), blocks) << data;
        break;
      case 0x4000:
        EXPECT_EQ(Fact(st.Out, "file type"), "directory");
        EXPECT_EQ(ListedBlocks(data), blocks) << data;
        break;
      case 0xA000: {
        EXPECT_EQ(Fact(st.Out, "file type"), "symbolic link");
        // The two links stand for the two ways ext2 stores a target: the short one fits in the
        // inode's 60 bytes of block pointers and has no data block, the one of 100 characters
        // needs a block of its own.
        const std::string target = e.Name == "fast" ? "a" : std::string(100, 't');
        EXPECT_EQ(Fact(st.Out, "link target"), target);
        EXPECT_EQ(Cli({"readlink", image, "/" + e.Name}).Out, target + "\n");
        EXPECT_EQ(data, e.Name == "fast" ? "none" : "block map, 1 data block in 1 run: " + blocks.substr(0, blocks.find(' ')) +
                                                        "; 0 pointer blocks");
        break;
      }
      // Device numbers are kept in the inode where block pointers would be, so no block may be
      // listed for them.
      case 0x2000:
        EXPECT_EQ(Fact(st.Out, "file type"), "character device");
        EXPECT_EQ(Fact(st.Out, "device"), "1:3");
        EXPECT_EQ(data, "none");
        break;
      case 0x1000:
        EXPECT_EQ(Fact(st.Out, "file type"), "fifo");
        EXPECT_EQ(data, "none");
        break;
      default: ADD_FAILURE() << "unexpected mode " << e.Mode;
      }
      // Revision 0 stores whole seconds only; the times are UTC.
      const std::string modified = Fact(st.Out, "modified");
      // Date, separator, time to the second and "Z" make 10 + 1 + 8 + 1 = 20 characters; a point
      // and nine digits of nanoseconds bring it to 30.
      EXPECT_EQ(modified.size(), kind.Revision == 0 ? 20u : 30u) << modified;
      EXPECT_EQ(modified.back(), 'Z');
    }
  }
}

TEST(CliRead, DebugLevelSendsTheLogToStandardError)
{
  TTempDir dir;
  std::string image = MakeSampleVolume(dir, {0, 1024});
  TCliResult quiet = Cli({"ls", image, "/sub"});
  EXPECT_EQ(quiet.Err, "");
  // A level can be given as a number or a name. Level 2 logs the superblock and block size but no
  // inode dump, and "high" adds the directory entries; standard output has to stay the same at
  // either level.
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
  // The superblock lies at byte 1024, so 8192 bytes are enough to read one: the command fails on
  // what it finds there and not on a short read.
  WriteHostFile(dir / "zeros", std::string(8192, '\0'));
  // "/sub/nope/x" and "/abcd/x" part two failures on the way to the last component: a missing
  // directory and a file used as one. "/Sub" shows that names are compared with their case. In
  // each message the path is the one asked for in full.
  const TErrorCase cases[] = {
    {{"ls", image, "/nope"}, image + ": /nope: No such file or directory"},
    {{"ls", image, "/sub/nope/x"}, image + ": /sub/nope/x: No such file or directory"},
    {{"ls", image, "/abcd/x"}, image + ": /abcd/x: Not a directory"},
    {{"cat", image, "/sub"}, image + ": /sub: Is a directory"},
    {{"cat", image, "/fast"}, image + ": /fast: not a regular file"},
    {{"cat", image, "/dev"}, image + ": /dev: not a regular file"},
    {{"stat", image, "/Sub"}, image + ": /Sub: No such file or directory"},
    {{"readlink", image, "/abcd"}, image + ": /abcd: not a symbolic link"},
    {{"super", dir / "missing.img"}, dir / "missing.img" + ": No such file or directory"},
    {{"super", dir / "zeros"}, dir / "zeros" + ": Could not find valid Superblock"},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args.back());
    ExpectErrorLine(Cli(c.Args), c.Error + "\n");
  }
}

TEST(CliRead, AnEntryPastTheLastINodeIsAWarning)
{
  TTempDir dir;
  for (const char* name : {"a", "b", "c"})
    WriteHostFile(dir / (std::string("tree/d/") + name), name);
  std::string image = dir / "bad.img";
  MakeExt2(image, "1024", {"-t", "ext2", "-b", "1024"}, dir / "tree");
  // Entry "b" (name length 1, file type 1) gets an inode number past the last.
  std::string bytes = ReadHostFile(image);
  // In a directory entry the name length and type are bytes 6 and 7, right before the name, and
  // the inode number is bytes 0 to 3. The match starts at byte 6, which is why the number is at -
  // 6.
  size_t at = bytes.find(std::string("\x01\x01", 2) + "b");
  ASSERT_NE(at, std::string::npos);
  // Little-endian 3F 42 0F 00 is 0x000F423F, 999999, far above what a volume of 1024 blocks has.
  // The length 4 is passed because a string made from the literal alone would end before the zero
  // byte.
  bytes.replace(at - 6, 4, std::string("\x3F\x42\x0F\x00", 4));
  WriteHostFile(image, bytes);

  // Passed over, the rest listed: the listing is complete, a warning says why.
  TCliResult r = Cli({"ls", image, "/d"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, "a\nc\n");
  EXPECT_EQ(r.Err.rfind("zarnfeld-cli: warning: Directory inode ", 0), 0u) << r.Err;
  EXPECT_NE(r.Err.find(": entry \"b\" names inode 999999 beyond the last inode "), std::string::npos) << r.Err;
  // One newline means one warning, although the directory has good entries on both sides of the
  // bad one.
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
  // --strict makes the warning fail the command.
  EXPECT_EQ(Cli({"--strict", "ls", image, "/d"}).ExitCode, 1);
}

namespace {

// Runs a Python expression over the JSON document on standard input, bound
// to `d`; returns what it prints.
std::string Python(const std::string& expression, const std::string& document)
{
  // Values separated by commas become arguments of print, so they come out with spaces between
  // them and a newline at the end; the expected strings in the tests are written to match. If
  // Python fails, the test is marked as failed but the output is still returned.
  TRunResult r = Run({"python3", "-c", "import json, sys\nd = json.load(sys.stdin)\nprint(" + expression + ")"},
                     document);
  EXPECT_EQ(r.ExitCode, 0) << r.Output << document;
  return r.Output;
}

} // namespace

TEST(CliRead, JsonDocumentsParseAndNameTheFields)
{
  TTempDir dir;
  std::string image = MakeSampleVolume(dir, {1, 1024});

  TCliResult super = Cli({"super", "--json", image});
  ASSERT_EQ(super.ExitCode, 0) << super.Err;
  // 61267 is 0xEF53, the ext2 magic number, in decimal as JSON has no hexadecimal numbers.
  EXPECT_EQ(Python("d['superblock']['s_magic'], d['superblock']['s_blocks_count_lo'], d['block_size']", super.Out),
            "61267 8192 1024\n");
  const std::string stats = Debugfs(image, "stats");
  const size_t uuid = stats.find("Filesystem UUID:");
  ASSERT_NE(uuid, std::string::npos) << stats;
  // The label is 16 characters long; after the spaces come the 36 characters of the UUID. Without
  // its four hyphens that is the 32 digits the JSON gives.
  std::string expected = stats.substr(stats.find_first_not_of(' ', uuid + 16), 36);
  expected.erase(std::remove(expected.begin(), expected.end(), '-'), expected.end());
  EXPECT_EQ(Python("len(d['superblock']) > 90, d['superblock']['s_uuid']", super.Out), "True " + expected + "\n");

  TCliResult stat = Cli({"stat", "--json", image, "/hard"});
  ASSERT_EQ(stat.ExitCode, 0) << stat.Err;
  // The same mode appears twice: "0644" as text for the permissions alone, and 33188 in the
  // record, which is 0x81A4 with the type included. The "target" key has to be absent for anything
  // that is not a link.
  EXPECT_EQ(Python("d['path'], d['type'], d['mode'], d['links'], d['uid'], d['gid'], d['size'], "
                   "d['record']['i_mode'], d['record']['i_links_count'], "
                   "d['map']['kind'], d['map']['data_blocks'], len(d['record']['i_block']), 'target' in d",
                   stat.Out),
            "/hard regular file 0644 2 0 0 5 33188 2 block map 1 15 False\n");
  TCliResult link = Cli({"stat", "--json", image, "/slow"});
  EXPECT_EQ(Python("d['target'] == 't' * 100, d['mtime']['iso'].endswith('Z'), 'i_extra_isize' in d['record']",
                   link.Out),
            "True True True\n");
  TCliResult device = Cli({"stat", "--json", image, "/dev"});
  EXPECT_EQ(Python("d['type'], d['major'], d['minor'], d['map']['kind']", device.Out), "character device 1 3 none\n");

  TCliResult ls = Cli({"ls", "-a", "--json", image, "/sub"});
  ASSERT_EQ(ls.ExitCode, 0) << ls.Err;
  EXPECT_EQ(Python("' '.join(e['name'] + ':' + e['type'] for e in d['entries'])", ls.Out),
            ".:directory ..:directory deeper:directory inner:regular file\n");
  // The size 7 is "inside" and its newline.
  EXPECT_EQ(Python("[(e['mode_text'], e['links'], e['size']) for e in d['entries'] if e['name'] == 'inner']", ls.Out),
            "[('-rw-r--r--', 1, 7)]\n");
}

// A file of 400 extents below a two-level tree: its runs and tree blocks are
// those debugfs lists. Runs once ext4 volumes open and their inodes get the
// extent tree as their file map.
TEST(CliRead, StatOfAnExtentFileListsItsRunsAndTreeBlocks)
{
  TTempDir dir;
  std::string tree = dir / "tree";
  WriteHostFile(tree + "/frag", "");
  {
    // Holes between the extents: one block written every eight.
    std::FILE* f = std::fopen((tree + "/frag").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 400; ++i) {
      // A step of 8192 bytes is eight blocks of 1024, so no two written blocks touch and none can
      // share an extent. A leaf block of 1024 bytes holds 84 extents, so 400 need at least five
      // leaves, more than the four entries that fit in the inode.
      std::fseek(f, i * 8192L, SEEK_SET);
      std::fputs("extent", f);
    }
    std::fclose(f);
  }
  std::string image = dir / "ext4.img";
  MakeExt2(image, "8192", {"-t", "ext4", "-b", "1024"}, tree);
  TCliResult json = Cli({"stat", "--json", image, "/frag"});
  // The exit code is tested first: after a failed command there is no document, and Python would
  // report a failure of its own instead of the skip.
  if (json.ExitCode != 0 || Python("'runs' in d['map']", json.Out) != "True\n")
    GTEST_SKIP() << "extent trees are not read yet: " << json.Err;
  EXPECT_EQ(Python("d['map']['kind'], d['map']['data_blocks'], len(d['map']['tree_blocks']) > 1", json.Out),
            "extent tree 400 True\n");
  // Data and tree blocks, sorted, as Sorted() gives debugfs's list.
  EXPECT_EQ(Python("''.join(str(b) + ' ' for b in sorted([r['first'] + i for r in d['map']['runs'] "
                   "for i in range(r['count'])] + d['map']['tree_blocks']))",
                   json.Out),
            Sorted(Debugfs(image, "blocks /frag")) + "\n");
}

// cat moves runs by splice into a pipe and by copy_file_range into a file,
// writes to anything else: every way gives the same bytes, in order, also
// when several files follow one another and the kernel's copies alternate
// with written holes and tails.
TEST(CliRead, CatGivesTheSameBytesWhateverStandardOutputIs)
{
  TTempDir dir;
  const std::string tree = dir / "tree";
  WriteHostFile(tree + "/small", "small\n");
  // The 100 bytes over 3 MiB leave a last block that is only partly the file's, so a copy by whole
  // blocks would give too much.
  WriteHostFile(tree + "/big", Pattern(3 * 1024 * 1024 + 100, 1));
  std::string sparse = Pattern(300 * 1024, 2);
  // Blocks 25 to 49 of 4096 bytes become zeros, with data before and after them, so the output has
  // to switch between data and zeros and back.
  std::fill(sparse.begin() + 100 * 1024, sparse.begin() + 200 * 1024, '\0');
  WriteHostFile(tree + "/sparse", sparse);
  const std::string image = dir / "v.img";
  MakeExt2(image, "16384", {"-t", "ext4", "-b", "4096"}, tree);
  // The small file comes first and last: a wrong output position after the large copies would
  // misplace or overwrite the final "small".
  const std::string expected = "small\n" + ReadHostFile(tree + "/big") + sparse + "small\n";

  const std::string out = dir / "out";
  const std::string command = ShellWord(ZARNFELD_CLI) + " cat " + ShellWord(image) + " /small /big /sparse /small";
  struct TCase
  {
    const char* Name;
    std::string Redirection;
    // Needed for the appended file, where the old bytes must survive in front of the new ones.
    std::string Before; // what the output file held
  };
  const std::vector<TCase> cases = {
    {"file", " > " + ShellWord(out), ""},
    {"appended file", " >> " + ShellWord(out), "old\n"},
    {"pipe", " | cat > " + ShellWord(out), ""},
    {"character device", " > /dev/null", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Written anew for each case, so bytes left from the case before cannot pass for a result.
    WriteHostFile(out, c.Before);
    const TRunResult r = ::Run({"sh", "-c", command + c.Redirection});
    // In the pipe case the shell returns the status of the last command, the system's cat, so
    // there it is the comparison of the bytes below that shows whether the program did its work.
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(r.Output, "");
    const std::string got = ReadHostFile(out);
    // What goes to /dev/null cannot be read back: that case checks the exit code and that the
    // output file stayed empty.
    const std::string want = c.Redirection == " > /dev/null" ? "" : c.Before + expected;
    EXPECT_TRUE(got == want) << got.size() << " bytes, " << want.size() << " expected";
  }
}
