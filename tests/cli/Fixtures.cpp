/*
 * Builds a host directory tree, turns it into an ext2 image with MakeExt2 and debugfs, and reads
 * an image back through debugfs so that a listing can be checked against an independent one.
 * MakeSampleVolume needs the tree on disk before the image is made from it. DebugfsListing turns
 * the output of two debugfs runs into TDebugfsEntry records, and ExpectLsLongEquals compares those
 * with tab-separated lines, position by position.
 */
#include "Fixtures.h"

#include "support/Pattern.h"
#include "volume/ModeString.h"
#include "support/Run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

std::vector<TVolumeKind> AllKinds() { return {{0, 1024}, {0, 2048}, {0, 4096}, {1, 1024}, {1, 2048}, {1, 4096}}; }

std::string KindName(const TVolumeKind& kind)
{
  return "rev" + std::to_string(kind.Revision) + "-" + std::to_string(kind.BlockSize);
}

namespace {

// Overwrites bytes in place. Opening with in and out together neither creates nor truncates, so
// the file must exist already; a write past its end leaves a hole before the new bytes.
void WriteAt(const std::string& path, uint64_t offset, const std::string& bytes)
{
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

std::string MakeSampleTree(const TTempDir& dir, int blockSize)
{
  std::string root = dir / "tree";
  size_t bs = static_cast<size_t>(blockSize);
  WriteHostFile(root + "/empty", "");
  WriteHostFile(root + "/twelve", Pattern(12 * bs, 1));
  WriteHostFile(root + "/twelve1", Pattern(12 * bs + 1, 2));
  // A block holds bs / 4 four-byte block numbers. With bs 1024 the 12 direct and 256 indirect
  // blocks end at block 267, so 271 full blocks and 100 bytes put blocks 268 to 271 under the
  // double indirect block.
  WriteHostFile(root + "/double", Pattern((12 + bs / 4 + 3) * bs + 100, 3));
  WriteHostFile(root + "/a", "1");
  WriteHostFile(root + "/abcd", "four\n");
  WriteHostFile(root + "/abcde", "five\r\nlines\n");
  WriteHostFile(root + "/abcdefgh", Pattern(2500, 4));
  WriteHostFile(root + "/" + std::string(255, 'n'), "long name");
  WriteHostFile(root + "/sub/inner", "inside\n");
  WriteHostFile(root + "/sub/deeper/leaf", Pattern(3 * bs + 7, 5));
  // Holes in the direct range and in the indirect tree.
  std::string sparse = root + "/sparse";
  // The empty file has to come first, because WriteAt opens only existing files. Data then lands
  // in block 3 (direct) and block 20 (past the 12 direct ones), and truncate extends the size to
  // 30 blocks with a hole at the end.
  WriteHostFile(sparse, "");
  WriteAt(sparse, 3 * bs + 5, "direct");
  WriteAt(sparse, 20 * bs, "indirect");
  if (::truncate(sparse.c_str(), static_cast<off_t>(30 * bs)) != 0)
    throw std::runtime_error("truncate failed");
  // A one-byte target fits in the inode's 60 bytes of block pointers; 100 bytes do not and take a
  // data block. The long target need not exist.
  if (::link((root + "/abcd").c_str(), (root + "/hard").c_str()) != 0 ||
      ::symlink("a", (root + "/fast").c_str()) != 0 ||
      ::symlink(std::string(100, 't').c_str(), (root + "/slow").c_str()) != 0)
    throw std::runtime_error("cannot make links");
  return root;
}

std::string MakeSampleVolume(const TTempDir& dir, const TVolumeKind& kind)
{
  std::string tree = MakeSampleTree(dir, kind.BlockSize);
  std::string image = dir / "volume.img";
  MakeExt2(image, "8192", {"-t", "ext2", "-r", std::to_string(kind.Revision), "-b", std::to_string(kind.BlockSize)},
           tree);
  // Made inside the image because creating a device node on the host needs root. The commands go
  // to debugfs on standard input.
  TRunResult r = Run({"debugfs", "-w", "-f", "-", image}, "mknod fifo p\nmknod dev c 1 3\n");
  if (r.ExitCode != 0)
    throw std::runtime_error("debugfs mknod failed: " + r.Output);
  return image;
}

// A final newline adds no empty line and an unterminated last line is kept: "a\n\nb" gives "a", ""
// and "b", and empty text gives nothing.
std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t eol = text.find('\n', start);
    if (eol == std::string::npos)
      eol = text.size();
    lines.push_back(text.substr(start, eol - start));
    start = eol + 1;
  }
  return lines;
}

std::vector<TDebugfsEntry> DebugfsListing(const std::string& image, const std::string& path)
{
  static const std::regex line(R"(^\s*(\d+)\s+(\d+)\s+\(\d+\)\s+(\d+)\s+(\d+)\s+(\d+)\s+\S+ \S+ (.*)$)");
  std::vector<TDebugfsEntry> entries;
  // -n: what the volume holds, as we read it too, even where a checksum fails
  // (debugfs would not open a volume whose bitmap checksums fail).
  TRunResult ls = Run({"debugfs", "-n", "-R", "ls -l " + path, image});
  std::string stats;
  for (const std::string& text : Lines(ls.Output)) {
    std::smatch m;
    // Lines of another shape, such as debugfs's own messages, are passed over.
    if (!std::regex_match(text, m, line))
      continue;
    TDebugfsEntry e;
    e.INode = static_cast<uint32_t>(std::stoul(m[1]));
    // The mode is printed in octal, file type included: 100644 becomes 0x81A4.
    e.Mode = static_cast<uint32_t>(std::stoul(m[2], nullptr, 8));
    e.Uid = static_cast<uint32_t>(std::stoul(m[3]));
    e.Gid = static_cast<uint32_t>(std::stoul(m[4]));
    e.Size = std::stoull(m[5]);
    e.Name = m[6];
    entries.push_back(e);
    // Asking by inode number avoids quoting names. Hard links ask for the same inode twice, which
    // keeps one stat per entry.
    stats += "stat <" + std::to_string(e.INode) + ">\n";
  }
  // One debugfs run for every entry's links and mtime, in the same order.
  TRunResult st = Run({"debugfs", "-n", "-f", "-", image}, stats);
  static const std::regex links(R"(Links: (\d+))"), mtime(R"(mtime: 0x([0-9a-f]+))");
  size_t i = 0;
  for (const std::string& text : Lines(st.Output)) {
    std::smatch m;
    // debugfs echoes each command it reads from the file, so an echoed stat marks the start of the
    // next entry's output. i is thus one ahead of the index, and 0 while only text before the
    // first stat has been seen.
    if (text.rfind("debugfs: stat", 0) == 0)
      ++i;
    else if (i > 0 && i <= entries.size() && std::regex_search(text, m, links))
      entries[i - 1].Links = static_cast<uint32_t>(std::stoul(m[1]));
    else if (i > 0 && i <= entries.size() && std::regex_search(text, m, mtime))
      entries[i - 1].MTime = static_cast<int32_t>(std::stoul(m[1], nullptr, 16));
  }
  return entries;
}

// Skips index tabs and returns the text up to the next one. The line must hold that many tabs,
// since a failed find plus 1 wraps to 0 and the search starts again at the front.
std::string LsField(const std::string& line, size_t index)
{
  size_t start = 0;
  for (size_t i = 0; i < index; ++i)
    start = line.find('\t', start) + 1;
  // The name is the last field and may hold anything but a newline.
  const size_t end = index == 6 ? line.size() : line.find('\t', start);
  return line.substr(start, end - start);
}

void ExpectLsLongEquals(const std::string& out, const std::vector<TDebugfsEntry>& expected)
{
  const std::vector<std::string> lines = Lines(out);
  // Ends the comparison here on a difference in count, so the loop can index both lists. The order
  // of entries has to agree too.
  ASSERT_EQ(lines.size(), expected.size()) << out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const TDebugfsEntry& e = expected[i];
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(LsField(lines[i], 0), ModeString(static_cast<uint16_t>(e.Mode)));
    EXPECT_EQ(LsField(lines[i], 1), std::to_string(e.Links));
    EXPECT_EQ(LsField(lines[i], 2), std::to_string(e.Uid));
    EXPECT_EQ(LsField(lines[i], 3), std::to_string(e.Gid));
    EXPECT_EQ(LsField(lines[i], 4), std::to_string(e.Size));
    EXPECT_EQ(LsField(lines[i], 5), std::to_string(e.MTime));
    EXPECT_EQ(LsField(lines[i], 6), e.Name);
  }
}
