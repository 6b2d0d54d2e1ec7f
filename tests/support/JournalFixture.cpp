/*
 * Makes volumes with a journal still to be replayed, and the images to judge a replay by.
 * MakeJournalFixture applies a set of changes to a copy, compares the copy with the untouched
 * image block by block, and has debugfs write the differing blocks into the untouched image's
 * journal. A second copy is then replayed by e2fsck. The remaining functions read debugfs's text
 * output or raw blocks.
 */
#include "support/JournalFixture.h"

#include "support/Pattern.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Asks for the volume block behind the file's block 0; stoull throws when the answer does not
// begin with a number.
uint64_t FirstBlockOf(const std::string& image, const std::string& path)
{
  return std::stoull(Debugfs(image, "bmap " + path + " 0"));
}

uint32_t BlockSizeOf(const std::string& image)
{
  const std::string stats = Debugfs(image, "stats");
  const size_t at = stats.find("Block size:");
  if (at == std::string::npos)
    throw std::runtime_error("no block size in debugfs stats of " + image);
  // "Block size:" is 11 characters long, and stoul skips the blanks after it.
  return static_cast<uint32_t>(std::stoul(stats.substr(at + 11)));
}

// debugfs echoes each command it reads, names new inodes and the journal's
// checksum version; any other line is a complaint.
void Check(const TRunResult& r, const std::string& what)
{
  std::istringstream lines(r.Output);
  // With position 0, rfind matches only at the start of the line, so a known phrase further along
  // does not excuse a complaint.
  for (std::string line; std::getline(lines, line);)
    if (r.ExitCode != 0 ||
        (!line.empty() && line.rfind("debugfs", 0) != 0 && line.rfind("Allocated inode", 0) != 0 &&
         line.rfind("Setting csum", 0) != 0))
      throw std::runtime_error(what + " failed: " + r.Output);
}

// A path as one word for debugfs's command reader.
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

} // namespace

std::vector<TJournalFixtureKind> JournalFixtureKinds()
{
  // The sizes are in KiB: 8192 with 1 KiB blocks makes 8192 blocks, 16384 with 4 KiB blocks makes
  // 4096.
  return {
    {"ext3_1k", {"-t", "ext3", "-b", "1024"}, "8192", ""},
    {"ext3_4k", {"-t", "ext3", "-b", "4096"}, "16384", ""},
    {"ext4_1k_csum3", {"-t", "ext4", "-b", "1024"}, "8192", "-c"},
    {"ext4_4k_csum3", {"-t", "ext4", "-b", "4096"}, "16384", "-c"},
    {"ext4_1k_32bit_csum2", {"-t", "ext4", "-b", "1024", "-O", "^64bit"}, "8192", "-c -v 2"},
    {"ext4_4k_32bit", {"-t", "ext4", "-b", "4096", "-O", "^64bit,^metadata_csum"}, "16384", ""},
    {"ext4_1k_blockmap_32bit_csum3", {"-t", "ext4", "-b", "1024", "-O", "^extent,^64bit"}, "8192", "-c"},
    {"ext4_4k_blockmap_32bit_csum2", {"-t", "ext4", "-b", "4096", "-O", "^extent,^64bit"}, "16384", "-c -v 2"},
  };
}

// The result always has blockSize * count bytes; whatever lies past the end of the image stays
// zero.
std::string ReadImageBlocks(const std::string& image, uint64_t block, uint32_t blockSize, uint64_t count)
{
  std::ifstream in(image, std::ios::binary);
  std::string bytes(blockSize * count, '\0');
  in.seekg(static_cast<std::streamoff>(block * blockSize));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::vector<uint64_t> JournalInodeBlocks(const std::string& image, const std::string& inode)
{
  // debugfs stat lists runs as "(12-267):575-830" or "(5):99", between
  // pointer blocks "(IND):574" that hold no journal block.
  const std::string stat = Debugfs(image, "stat " + inode);
  std::vector<uint64_t> blocks;
  for (size_t at = stat.find('('); at != std::string::npos; at = stat.find('(', at + 1)) {
    // Passes over "(IND)" and its like, whose text starts with a letter.
    if (!std::isdigit(static_cast<unsigned char>(stat[at + 1])))
      continue;
    char* end = nullptr;
    const uint64_t first = std::strtoull(stat.c_str() + at + 1, &end, 10);
    // A single block has no dash, so "(5):99" gives first = last = 5.
    const uint64_t last = *end == '-' ? std::strtoull(end + 1, &end, 10) : first;
    // Other numbers in parentheses are not runs unless a colon follows at once.
    if (*end != ')' || end[1] != ':')
      continue;
    const uint64_t physical = std::strtoull(end + 2, nullptr, 10);
    // Only ever grows, since runs need not come in order; a journal block that no run names stays
    // 0.
    blocks.resize(std::max<uint64_t>(blocks.size(), last + 1));
    // "(12-267):575-830" puts 575 at index 12 and 830 at index 267.
    for (uint64_t k = first; k <= last; ++k)
      blocks[k] = physical + (k - first);
  }
  return blocks;
}

// The order matters: Changed is copied before the journal is written, Oracle after it, and Image
// itself is never replayed.
TJournalFixture MakeJournalFixture(const std::string& dir, const TJournalFixtureKind& kind)
{
  namespace fs = std::filesystem;
  TJournalFixture f;
  f.Image = dir + "/image";
  f.Changed = dir + "/changed";
  f.Oracle = dir + "/oracle";
  const std::string tree = dir + "/tree";
  WriteHostFile(tree + "/keep.txt", Pattern(5000, 1));
  WriteHostFile(tree + "/old-name", Pattern(3000, 2));
  WriteHostFile(tree + "/gone", Pattern(9000, 3));
  WriteHostFile(tree + "/sub/inner", Pattern(700, 4));
  WriteHostFile(dir + "/new-file", Pattern(20000, 5));
  WriteHostFile(dir + "/small", "a small new file\n");
  MakeExt2(f.Image, kind.SizeKiB, kind.MkfsOptions, tree);
  f.BlockSize = BlockSizeOf(f.Image);

  // The changes, made on a copy, become the blocks the journal carries.
  fs::copy_file(f.Image, f.Changed);
  const std::string changes = "write " + Quoted(dir + "/new-file") + " new-file\n" + "mkdir newdir\n" +
                              "write " + Quoted(dir + "/small") + " newdir/small\n" +
                              "ln old-name renamed\nunlink old-name\n" + "rm gone\n" + "rm sub/inner\n";
  // The "-" makes debugfs read its commands from standard input, which is the second argument of
  // Run.
  Check(Run({"debugfs", "-w", "-f", "-", f.Changed}, changes), "debugfs changes");
  const std::string before = ReadHostFile(f.Image), after = ReadHostFile(f.Changed);
  std::vector<uint64_t> changed;
  std::string contents;
  for (uint64_t b = 0; b * f.BlockSize < before.size(); ++b)
    if (before.compare(b * f.BlockSize, f.BlockSize, after, b * f.BlockSize, f.BlockSize) != 0) {
      // Both lists grow together: block i of contents belongs at volume block changed[i], which
      // the journal commands below rely on.
      changed.push_back(b);
      contents += after.substr(b * f.BlockSize, f.BlockSize);
    }
  // Four blocks give each of the two halves at least two.
  if (changed.size() < 4)
    throw std::runtime_error("the changes wrote too few blocks");

  // The changes leave keep.txt alone, so garbage in its first block after a replay means the
  // revoke was not honoured. The root directory's block plays the same part for the unfinished
  // transaction.
  f.RevokedBlock = FirstBlockOf(f.Image, "keep.txt");
  f.UncommittedBlock = FirstBlockOf(f.Changed, "/");
  WriteHostFile(dir + "/contents", contents);
  WriteHostFile(dir + "/garbage", Pattern(f.BlockSize, 99));
  // Block numbers from index from up to, not including, to, joined by commas as jw -b takes them.
  auto list = [&](size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i)
      text += (text.empty() ? "" : ",") + std::to_string(changed[i]);
    return text;
  };
  // The changes in two transactions: the first half's bytes come first in
  // the contents file, so the second transaction reads from an offset copy.
  const size_t half = changed.size() / 2;
  WriteHostFile(dir + "/contents2", contents.substr(half * f.BlockSize));
  // The garbage has to be written before its block is revoked, because a revoke cancels earlier
  // writes and not later ones. The write with -c gets no commit block and comes last, so that
  // nothing committed follows it.
  const std::string journal = std::string("jo ") + kind.OpenOptions + "\n" + "jw -b " +
                              std::to_string(f.RevokedBlock) + " " + Quoted(dir + "/garbage") + "\n" +
                              "jw -b " + list(0, half) + " " + Quoted(dir + "/contents") + "\n" + "jw -r " +
                              std::to_string(f.RevokedBlock) + "\n" + "jw -b " + list(half, changed.size()) + " " +
                              Quoted(dir + "/contents2") + "\n" + "jw -b " + std::to_string(f.UncommittedBlock) +
                              " -c " + Quoted(dir + "/garbage") + "\n" + "jc\n";
  Check(Run({"debugfs", "-w", "-f", "-", f.Image}, journal), "debugfs journal writes");

  fs::copy_file(f.Image, f.Oracle);
  const TRunResult fsck = Run({"e2fsck", "-fy", "-E", "journal_only", f.Oracle});
  // Exit code 1 means that e2fsck corrected something, which is expected here.
  if (fsck.ExitCode > 1)
    throw std::runtime_error("e2fsck journal_only failed: " + fsck.Output);
  return f;
}
