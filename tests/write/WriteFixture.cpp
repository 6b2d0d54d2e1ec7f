/*
 * Builds ext2 images with mke2fs, changes them through the engine and checks the result with
 * e2fsck and debugfs, which share no code with it. Make creates the image and opens it; the
 * helpers then work on the one open volume held in Vol. Check closes that volume before e2fsck
 * runs, and a later use of Volume opens the image again. The debugfs helpers read the image file
 * itself, so changes must be flushed or the volume closed before they are called.
 */
#include "WriteFixture.h"

#include "volume/Block.h"
#include "files/Directory.h"
#include "files/INode.h"
#include "files/Namespace.h"
#include "support/Run.h"

#include <algorithm>
#include <regex>
#include <sstream>

void TWriteTest::Make(const std::string& sizeKiB, const std::vector<std::string>& options, const std::string& hostTree)
{
  std::vector<std::string> all = {"-b", std::to_string(BlockSize())};
  if (Revision1())
    all.insert(all.end(), {"-t", "ext2"});
  else
    all.insert(all.end(), {"-r", "0"});
  // The caller's options follow the layout's, so a test can add to them, as with "-g 2048".
  all.insert(all.end(), options.begin(), options.end());
  MakeExt2(Image, sizeKiB, all, hostTree);
  Reopen();
}

TLinuxPartition& TWriteTest::Volume()
{
  if (!Vol)
    Reopen();
  return *Vol;
}

void TWriteTest::Reopen()
{
  // The old volume is closed first; assignment alone would construct the new one while the old
  // still had the image open.
  Vol.reset();
  Vol = std::make_unique<TLinuxPartition>(Image);
  Vol->EnableWriting();
  Vol->Open();
}

void TWriteTest::Check()
{
  Vol.reset();
  // The streamed front() is evaluated only when the expectation fails, so an empty list is never
  // asked for its first element.
  EXPECT_TRUE(Messages.Errors.empty()) << Messages.Errors.front();
  std::string report;
  EXPECT_TRUE(E2fsckClean(Image, &report)) << report;
}

void TWriteTest::AppendBlocks(TINodeNo inode, const std::string& bytes)
{
  TINode file(Volume(), inode);
  const size_t bs = static_cast<size_t>(BlockSize());
  for (size_t at = 0; at < bytes.size(); at += bs) {
    TBlock block(Volume(), file.AddBlock());
    std::copy_n(bytes.data() + at, std::min(bs, bytes.size() - at), block.Data());
    block.Modified = true;
    block.Release();
  }
  // Blocks are added whole, so the unused tail of the last one is taken off the size. With
  // 1024-byte blocks, 2500 bytes take three: 3072 - (1024 - 452) = 2500. Empty input or an exact
  // multiple takes off nothing.
  file.SetSize(file.Size() - (bytes.size() % bs ? bs - bytes.size() % bs : 0));
  file.Modified = true;
}

TINodeNo TWriteTest::WriteFile(TINodeNo directory, const std::string& name, const std::string& bytes)
{
  TINodeNo n = CreateFileINode(Volume(), directory, name);
  // EXPECT, since ASSERT cannot be used in a function that returns a value; a failed creation
  // skips the data and returns 0.
  EXPECT_NE(n, 0u) << name;
  if (n != 0)
    AppendBlocks(n, bytes);
  return n;
}

TINodeNo TWriteTest::Lookup(TINodeNo directory, const std::string& name)
{
  TINode dir(Volume(), directory);
  TEntryList list;
  TDirectory(Volume(), dir).ReadEntries(list);
  for (const TDirEntry& e : list)
    if (e.Name == name)
      return e.InodeNumber;
  return TINodeNo();
}

std::vector<std::string> TWriteTest::Names(TINodeNo directory)
{
  TINode dir(Volume(), directory);
  TEntryList list;
  TDirectory(Volume(), dir).ReadEntries(list);
  std::vector<std::string> names;
  for (const TDirEntry& e : list)
    names.push_back(e.Name);
  return names;
}

std::string TWriteTest::Debugfs(const std::string& command) { return ::Debugfs(Image, command); }

std::vector<std::string> TWriteTest::DebugfsNames(const std::string& path)
{
  // ls -p lines: /inode/mode/uid/gid/name/size/
  std::istringstream lines(Debugfs("ls -p \"" + path + "\""));
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 2 || line[0] != '/')
      continue;
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '/');)
      fields.push_back(field);
    // The leading slash makes fields[0] empty, so "/12/100644/0/0/f/5/" has the inode in fields[1]
    // and the name in fields[5].
    if (fields.size() < 6 || fields[1] == "0") // debugfs shows records naming no inode too
      continue;
    const std::string& name = fields[5];
    if (name != "." && name != "..")
      names.push_back(name);
  }
  return names;
}

int TWriteTest::DebugfsLinks(const std::string& path)
{
  std::smatch m;
  std::string out = Debugfs("stat \"" + path + "\"");
  // No match, as for a missing path, gives -1, which no real link count equals.
  return std::regex_search(out, m, std::regex("Links: (\\d+)")) ? std::stoi(m[1]) : -1;
}

std::string TWriteTest::DebugfsBytes(const std::string& path)
{
  std::string host = Dir / "dumped";
  ::Debugfs(Image, "dump \"" + path + "\" " + host);
  std::string bytes = ReadHostFile(host);
  std::filesystem::remove(host);
  return bytes;
}

bool TWriteTest::DebugfsFinds(const std::string& path)
{
  return Debugfs("stat \"" + path + "\"").find("File not found") == std::string::npos;
}
