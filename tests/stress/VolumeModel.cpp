/*
 * Predicts what a volume should hold and lists where the real one differs. The model keeps a seed
 * per written block instead of the data, so expected bytes are regenerated on demand, and blocks
 * without a seed are holes that read as zeros. CompareWithEngine checks each model node through
 * the engine's own classes; CompareWithDebugfs asks the debugfs tool about the same nodes in an
 * image file. Both use the same byte, entry and block-map comparers and return one text per
 * difference, so an empty vector means that no difference was found. Files larger than HugeSize
 * are compared by their mapped blocks rather than read from end to end.
 */
#include "VolumeModel.h"

#include "volume/Block.h"
#include "volume/BlockGroup.h"
#include "volume/LinuxPartition.h"
#include "files/Directory.h"
#include "files/FileData.h"
#include "files/INode.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

// The bytes depend on the seed alone and size sets just how many are produced, so a shorter
// request yields a prefix of a longer one. Changing the generator changes the expected content of
// every written block.
std::string SeedBytes(size_t size, uint32_t seed)
{
  std::string bytes(size, '\0');
  // The product wraps modulo 2^32. Seed 1 gives 0x9E3779B9 ^ 0x9E3779B1 = 8 as the starting state,
  // seed 0 gives 0x9E3779B9.
  uint32_t x = 0x9E3779B9u ^ (seed * 2654435761u);
  // A zero state would stay zero through the shifts and xors below, and the block would look like
  // a hole.
  if (x == 0)
    x = 1;
  for (auto& b : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<char>(x >> 7);
  }
  return bytes;
}

// Expected content of block k, cut at the end of the file. With blocks of 1024 and a Size of 2500,
// block 2 starts at 2048 and yields 452 bytes, and block 3 yields an empty string. TByteChecker
// relies on that empty result to notice surplus data.
std::string TVolumeModel::BlockBytes(const TModelNode& node, uint64_t k) const
{
  const uint64_t bs = static_cast<uint64_t>(BlockSize);
  const uint64_t start = k * bs;
  if (start >= node.Size)
    return {};
  const size_t count = static_cast<size_t>(std::min(bs, node.Size - start));
  auto it = node.Blocks.find(k);
  if (it == node.Blocks.end())
    return std::string(count, '\0');
  return SeedBytes(static_cast<size_t>(bs), it->second).substr(0, count);
}

// Builds the whole content in memory, holes included, so the cost follows Size and not the number
// of written blocks.
std::string TVolumeModel::Bytes(const TModelNode& node) const
{
  std::string bytes;
  for (uint64_t k = 0; k * BlockSize < node.Size; ++k)
    bytes += BlockBytes(node, k);
  return bytes;
}

// Removes one name and whatever this leaves without a name. Directories are emptied recursively
// first, so a file hard-linked from elsewhere loses just the links inside the removed tree.
void TVolumeModel::Unlink(TINodeNo directory, const std::string& name)
{
  TModelNode& dir = Nodes.at(directory);
  // Read the number before erasing: in the recursive call, name refers to the key inside the very
  // entry that is erased, so it must not be used after the next line.
  const TINodeNo n = dir.Entries.at(name);
  dir.Entries.erase(name);
  TModelNode& node = Nodes.at(n);
  if (node.Kind == TKind::Directory) {
    // Each call erases the first entry, so begin() is fetched anew every time round instead of
    // keeping an iterator.
    while (!node.Entries.empty())
      Unlink(n, node.Entries.begin()->first);
    dir.Links -= 1; // its ".."
    Nodes.erase(n);
    return;
  }
  // Other names may still lead to this node; it goes away with its last link.
  if (--node.Links == 0)
    Nodes.erase(n);
}

std::vector<TINodeNo> TVolumeModel::Directories() const
{
  std::vector<TINodeNo> dirs;
  for (const auto& [n, node] : Nodes)
    if (node.Kind == TKind::Directory)
      dirs.push_back(n);
  return dirs;
}

std::vector<TINodeNo> TVolumeModel::Files() const
{
  std::vector<TINodeNo> files;
  for (const auto& [n, node] : Nodes)
    if (node.Kind == TKind::File)
      files.push_back(n);
  return files;
}

namespace {

// These texts are compared with the type that debugfs prints in its stat output, so they must
// match its wording exactly. They also appear in the difference messages.
const char* KindName(TKind kind)
{
  switch (kind) {
  case TKind::File: return "regular";
  case TKind::Directory: return "directory";
  case TKind::Symlink: return "symlink";
  case TKind::Fifo: return "FIFO";
  case TKind::Device: return "character special";
  case TKind::BlockDevice: return "block special";
  }
  return "?";
}

// Just the file type bits, without permissions, to be compared with the record's FileType(). A
// kind outside the enum gives 0.
uint16_t ModeOf(TKind kind)
{
  switch (kind) {
  case TKind::File: return S_IFREG_TYPE;
  case TKind::Directory: return S_IFDIR_TYPE;
  case TKind::Symlink: return S_IFLNK_TYPE;
  case TKind::Fifo: return S_IFIFO_TYPE;
  case TKind::Device: return S_IFCHR_TYPE;
  case TKind::BlockDevice: return S_IFBLK_TYPE;
  }
  return 0;
}

// Compares bytes handed over in order, chunk by chunk, with the model's.
class TByteChecker
{
public:
  // Keeps references to both arguments, so the model and the node must outlive the checker and
  // stay unchanged while it runs.
  TByteChecker(const TVolumeModel& model, const TModelNode& node) : Model(model), Node(node) {}

  // Chunks need not line up with blocks. With blocks of 1024, a first chunk of 1500 bytes is
  // compared as 1024 and then 476, and the next chunk resumes at position 476 of block 1. After
  // the first mismatch further data is ignored, so one fault gives one message.
  void Feed(const uint8_t* data, size_t count)
  {
    const uint64_t bs = static_cast<uint64_t>(Model.BlockSize);
    for (size_t i = 0; i < count && Mismatch.empty();) {
      const uint64_t k = Offset / bs;
      if (k != CachedBlock) {
        Cached = Model.BlockBytes(Node, k);
        CachedBlock = k;
      }
      const size_t at = static_cast<size_t>(Offset - k * bs);
      // The cached block ends where the file ends and is empty beyond that, so reaching its end
      // here means the data runs past Size. With a Size of 2500, a byte at offset 2500 falls on
      // position 452 of a 452-byte block.
      if (at >= Cached.size()) {
        Mismatch = "more bytes than the size " + std::to_string(Node.Size);
        return;
      }
      const size_t n = std::min(count - i, Cached.size() - at);
      if (std::memcmp(data + i, Cached.data() + at, n) != 0) {
        // memcmp has already found a difference; this scan just locates it. The cast matters where
        // char is signed: byte 200 would otherwise be compared with -56.
        for (size_t j = 0; j < n; ++j)
          if (static_cast<char>(data[i + j]) != Cached[at + j]) {
            Mismatch = "bytes differ at offset " + std::to_string(Offset + j) + " (block " + std::to_string(k) +
                       (Node.Blocks.count(k) ? ", written" : ", a hole") + ")";
            return;
          }
      }
      i += n;
      Offset += n;
    }
  }

  // Empty when all is well. Call it after the last chunk, since data that stops too early shows up
  // only in the final offset.
  std::string Result() const
  {
    if (!Mismatch.empty())
      return Mismatch;
    if (Offset != Node.Size)
      return std::to_string(Offset) + " bytes instead of " + std::to_string(Node.Size);
    return {};
  }

private:
  const TVolumeModel& Model;
  const TModelNode& Node;
  uint64_t Offset = 0;
  // No real block has this number, so the first byte fed loads a block.
  uint64_t CachedBlock = UINT64_MAX;
  std::string Cached;
  std::string Mismatch;
};

// Lets the engine's reader feed the checker directly, so a file is compared as it streams and is
// never held whole. The checker is borrowed and keeps the result.
class TCheckingSink : public TDataSink
{
public:
  explicit TCheckingSink(TByteChecker& checker) : Checker(checker) {}
  void Write(const uint8_t* data, size_t count) override { Checker.Feed(data, count); }

private:
  TByteChecker& Checker;
};

// The data blocks of a map by their place in the file.
class TBlockLister : public TFileMapPolicy
{
public:
  explicit TBlockLister(uint64_t blockSize) : BlockSize(blockSize) {}
  bool VisitsZeroDirect() const override { return true; }
  uint64_t Leaf(TBlockNo block, uint64_t remaining) override
  {
    // The key is the place in the file, derived from the bytes passed so far. With blocks of 1024,
    // a leaf, a hole of 11264 bytes and another leaf give the keys 0 and 12.
    Blocks[At / BlockSize] = static_cast<uint32_t>(block.Value());
    uint64_t bytes = std::min(BlockSize, remaining);
    At += bytes;
    return bytes;
  }
  // Records nothing but must advance At, or the blocks after the hole would be filed under too low
  // a place.
  uint64_t Hole(uint64_t bytes) override
  {
    At += bytes;
    return bytes;
  }
  std::map<uint64_t, uint32_t> Blocks;

private:
  uint64_t BlockSize;
  uint64_t At = 0;
};

// A huge sparse file block by block: the blocks it maps (block number by
// place) must be the model's written ones, holding their bytes.
void CompareMappedBlocks(const std::string& where, const TVolumeModel& model, const TModelNode& node,
                         const std::map<uint64_t, uint32_t>& mapped, const std::function<std::string(uint32_t)>& read,
                         std::vector<std::string>& diffs)
{
  // Two passes are needed: this one finds written blocks that the map lacks, the next finds mapped
  // blocks that should be holes and compares the content of the rest.
  for (const auto& [k, seed] : node.Blocks)
    if (!mapped.count(k))
      diffs.push_back(where + ": block " + std::to_string(k) + " is not mapped");
  for (const auto& [k, block] : mapped) {
    if (!node.Blocks.count(k)) {
      diffs.push_back(where + ": block " + std::to_string(k) + " is mapped (to " + std::to_string(block) +
                      "), expected a hole");
      continue;
    }
    std::string expected = model.BlockBytes(node, k);
    // read returns a full block, but the last one may reach past the end of the file; only the
    // part within Size is compared.
    if (read(block).substr(0, expected.size()) != expected)
      diffs.push_back(where + ": block " + std::to_string(k) + " (" + std::to_string(block) + ") holds other bytes");
  }
}

std::string Printable(const std::string& name)
{
  std::string text;
  // unsigned char keeps bytes from 0x80 up positive; sign-extended, they would print as eight hex
  // digits and overflow the escape's buffer.
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    }
  }
  // The length is measured after escaping, while the number in parentheses is the real name length
  // in bytes. Twenty control characters become 80 characters of text, shown as the first 37
  // followed by "...(20)".
  return text.size() > 40 ? text.substr(0, 37) + "...(" + std::to_string(name.size()) + ")" : text;
}

std::string Describe(TINodeNo n) { return "inode " + std::to_string(n.Value()); }

// The expected map must include "." and "..", which the model does not keep among its entries.
// Collecting the found names in a map makes the order on disk irrelevant, and duplicates are
// reported as they are inserted, with the first one kept for the other checks.
void CompareEntries(const std::string& where, const std::map<std::string, TINodeNo>& expected,
                    const std::vector<std::pair<std::string, TINodeNo>>& found, std::vector<std::string>& diffs)
{
  std::map<std::string, TINodeNo> seen;
  for (const auto& [name, n] : found) {
    if (!seen.emplace(name, n).second)
      diffs.push_back(where + ": two entries named \"" + Printable(name) + "\"");
  }
  for (const auto& [name, n] : expected) {
    auto it = seen.find(name);
    if (it == seen.end())
      diffs.push_back(where + ": entry \"" + Printable(name) + "\" (" + Describe(n) + ") missing");
    else if (it->second != n)
      diffs.push_back(where + ": entry \"" + Printable(name) + "\" names " + Describe(it->second) + ", not " +
                      std::to_string(n.Value()));
  }
  for (const auto& [name, n] : seen)
    if (!expected.count(name))
      diffs.push_back(where + ": unexpected entry \"" + Printable(name) + "\" (" + Describe(n) + ")");
}

} // namespace

// Walks the model's nodes, so an inode that only the volume has shows up through an unexpected
// directory entry or not at all.
std::vector<std::string> CompareWithEngine(TLinuxPartition& volume, const TVolumeModel& model)
{
  std::vector<std::string> diffs;
  for (const auto& [n, node] : model.Nodes) {
    const std::string where = "engine, " + Describe(n);
    TINode inode(volume, TINodeNo(n));
    if (inode.Rec.FileType() != ModeOf(node.Kind)) {
      diffs.push_back(where + ": mode " + std::to_string(inode.Rec.i_mode()) + ", expected a " +
                      KindName(node.Kind));
      // The checks below read the inode according to its expected kind, so with the wrong type
      // they would make no sense.
      continue;
    }
    if (inode.Rec.i_links_count() != node.Links)
      diffs.push_back(where + ": " + std::to_string(inode.Rec.i_links_count()) + " links, expected " +
                      std::to_string(node.Links));
    // A group that cannot be had is reported the same way as a clear allocation mark.
    if (TBlockGroup* group = volume.Groups().LoadedBlockGroup(inode.Group); !group || !group->INodeAllocated(inode.Index))
      diffs.push_back(where + ": not marked in use");
    switch (node.Kind) {
    case TKind::Directory: {
      TEntryList list;
      TDirectory(volume, inode).ReadEntries(list);
      std::vector<std::pair<std::string, TINodeNo>> found;
      for (const TDirEntry& e : list)
        found.emplace_back(e.Name, e.InodeNumber);
      std::map<std::string, TINodeNo> expected = node.Entries;
      expected["."] = n;
      expected[".."] = node.Parent;
      CompareEntries(where, expected, found, diffs);
      break;
    }
    case TKind::File: {
      if (inode.Size() != node.Size)
        diffs.push_back(where + ": size " + std::to_string(inode.Size()) + ", expected " + std::to_string(node.Size));
      // Reading such a file through would mean producing and comparing all its zeros; the block
      // map shows the holes directly.
      if (node.Size > TVolumeModel::HugeSize) {
        TBlockLister lister(static_cast<uint64_t>(model.BlockSize));
        WalkFileMap(inode, lister);
        CompareMappedBlocks(where, model, node, lister.Blocks, [&](uint32_t b) {
          TBlock block(volume, TBlockNo(b));
          return std::string(reinterpret_cast<const char*>(block.Data()), static_cast<size_t>(block.Size()));
        }, diffs);
        break;
      }
      TByteChecker checker(model, node);
      TCheckingSink sink(checker);
      ReadINodeData(inode, sink);
      if (std::string r = checker.Result(); !r.empty())
        diffs.push_back(where + ": " + r);
      break;
    }
    case TKind::Symlink:
      if (SymbolicLinkTarget(inode) != node.Target)
        diffs.push_back(where + ": link target \"" + SymbolicLinkTarget(inode) + "\"");
      break;
    // The remaining kinds have neither entries nor content to compare; type, links and allocation
    // were checked above.
    default: break;
    }
  }
  // The counts the allocator keeps must agree with each other.
  int64_t freeBlocks = 0, freeInodes = 0;
  // Group numbers start at 1, hence the inclusive bound.
  for (TGroupNo g(1); g <= volume.Geometry().GroupCount(); ++g) {
    freeBlocks += volume.Geometry().GroupDescriptor(g).bg_free_blocks_count();
    freeInodes += volume.Geometry().GroupDescriptor(g).bg_free_inodes_count();
  }
  if (freeBlocks != volume.Geometry().Superblock().s_free_blocks_count())
    diffs.push_back("engine: the groups count " + std::to_string(freeBlocks) + " free blocks, the superblock " +
                    std::to_string(volume.Geometry().Superblock().s_free_blocks_count()));
  if (freeInodes != volume.Geometry().Superblock().s_free_inodes_count())
    diffs.push_back("engine: the groups count " + std::to_string(freeInodes) + " free inodes, the superblock " +
                    std::to_string(volume.Geometry().Superblock().s_free_inodes_count()));
  return diffs;
}

namespace {

// One debugfs run over a command file; the output split per command.
std::map<std::string, std::string> RunDebugfs(const std::string& image, const std::vector<std::string>& commands,
                                              const std::string& scratch)
{
  const std::string file = scratch + "/commands";
  {
    std::ofstream out(file);
    for (const std::string& c : commands)
      out << c << "\n";
  }
  TRunResult r = Run({"debugfs", "-f", file, image});
  std::map<std::string, std::string> sections;
  std::istringstream lines(r.Output);
  std::string* current = nullptr;
  for (std::string line; std::getline(lines, line);) {
    // debugfs echoes each command after its prompt, and the echoed text becomes the key: "debugfs:
    // stat <12>" opens the section "stat <12>". Output before the first prompt is dropped, and a
    // repeated command appends to its earlier section. The pointer stays valid because a std::map
    // does not move its values when it grows.
    if (line.rfind("debugfs: ", 0) == 0) {
      current = &sections[line.substr(9)];
      continue;
    }
    if (current)
      *current += line + "\n";
  }
  return sections;
}

// The pattern needs one capture group of digits. A missing field gives -1, which no real count or
// size equals, so it ends up as a difference.
int64_t Field(const std::string& text, const char* pattern)
{
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? std::stoll(m[1]) : -1;
}

// The places bmap is asked about: every written block and a few holes.
std::vector<uint64_t> BmapProbes(const TModelNode& node)
{
  std::vector<uint64_t> probes = {0, 12, 1000};
  for (const auto& [k, seed] : node.Blocks) {
    probes.push_back(k);
    if (k > 0 && !node.Blocks.count(k - 1))
      probes.push_back(k - 1);
  }
  return probes;
}

} // namespace

// All commands go to a single debugfs run, and a second walk over the model looks up each answer
// by its command text. A command must therefore be spelled identically in both loops. scratch must
// be a writable directory, as it receives the command file and the dumped files.
std::vector<std::string> CompareWithDebugfs(const std::string& image, const TVolumeModel& model,
                                            const std::string& scratch)
{
  std::vector<std::string> commands;
  for (const auto& [n, node] : model.Nodes) {
    // debugfs takes a number in angle brackets as an inode instead of a path.
    const std::string spec = "<" + std::to_string(n.Value()) + ">";
    commands.push_back("stat " + spec);
    if (node.Kind == TKind::Directory)
      commands.push_back("ls -p " + spec);
    if (node.Kind == TKind::File && node.Size > TVolumeModel::HugeSize) {
      for (uint64_t k : BmapProbes(node))
        commands.push_back("bmap " + spec + " " + std::to_string(k));
    } else if (node.Kind == TKind::File) {
      commands.push_back("dump " + spec + " " + scratch + "/" + std::to_string(n.Value()));
    }
  }
  std::map<std::string, std::string> out = RunDebugfs(image, commands, scratch);

  std::vector<std::string> diffs;
  for (const auto& [n, node] : model.Nodes) {
    const std::string spec = "<" + std::to_string(n.Value()) + ">";
    const std::string where = "debugfs, " + Describe(n);
    // A missing section reads as empty text and fails the type check below. The reference survives
    // later lookups that insert into the map.
    const std::string& stat = out["stat " + spec];
    std::smatch m;
    // The class allows spaces for types such as "character special", and the lazy match leaves the
    // padding before "Mode:" out.
    std::string type = std::regex_search(stat, m, std::regex("Type: ([a-zA-Z ]+?)\\s+Mode:")) ? m[1].str() : "";
    if (type != KindName(node.Kind)) {
      diffs.push_back(where + ": type \"" + type + "\", expected " + KindName(node.Kind) + "\n" + stat);
      continue;
    }
    if (Field(stat, "Links: (\\d+)") != node.Links)
      diffs.push_back(where + ": " + std::to_string(Field(stat, "Links: (\\d+)")) + " links, expected " +
                      std::to_string(node.Links));
    if (node.Kind == TKind::File || node.Kind == TKind::Symlink) {
      const int64_t size = Field(stat, "Size: (\\d+)");
      // The size of a symbolic link is the length of its target.
      const uint64_t expected = node.Kind == TKind::File ? node.Size : node.Target.size();
      if (size != static_cast<int64_t>(expected))
        diffs.push_back(where + ": size " + std::to_string(size) + ", expected " + std::to_string(expected));
    }
    if (node.Kind == TKind::Directory) {
      std::vector<std::pair<std::string, TINodeNo>> found;
      std::istringstream lines(out["ls -p " + spec]);
      // /inode/mode/uid/gid/name/size/
      for (std::string line; std::getline(lines, line);) {
        if (line.size() < 2 || line[0] != '/')
          continue;
        // In "/12/100644/0/0/name/5/" four steps move at to the slash before the name, at 14. The
        // backward search skips the closing slash and finds the one after the name, at 19, leaving
        // the four characters between them. An empty size field, which ends the line in two
        // slashes, works as well.
        size_t at = 0;
        for (int field = 0; field < 4; ++field)
          at = line.find('/', at + 1);
        size_t end = line.rfind('/', line.size() - 2);
        // An emptied record at the start of a block (inode 0) is listed too.
        if (TINodeNo inode(static_cast<uint32_t>(std::stoul(line.substr(1)))); inode != 0)
          found.emplace_back(line.substr(at + 1, end - at - 1), inode);
      }
      std::map<std::string, TINodeNo> expected = node.Entries;
      expected["."] = n;
      expected[".."] = node.Parent;
      CompareEntries(where, expected, found, diffs);
    }
    if (node.Kind == TKind::File && node.Size > TVolumeModel::HugeSize) {
      std::map<uint64_t, uint32_t> mapped;
      for (uint64_t k : BmapProbes(node)) {
        const std::string& text = out["bmap " + spec + " " + std::to_string(k)];
        // A probe asked twice has two lines in its section; stoul reads the first number. Zero
        // means a hole, so it is kept out of the map.
        uint32_t block = text.empty() ? 0 : static_cast<uint32_t>(std::stoul(text));
        if (block != 0)
          mapped[k] = block;
      }
      std::ifstream in(image, std::ios::binary);
      // The blocks are read straight from the image, at the numbers bmap gave.
      CompareMappedBlocks(where, model, node, mapped, [&](uint32_t b) {
        std::string bytes(static_cast<size_t>(model.BlockSize), '\0');
        // Widened before the multiplication, since offsets pass 32 bits: block 3000000 of 4096
        // bytes lies at 12288000000.
        in.seekg(static_cast<std::streamoff>(b) * model.BlockSize);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
      }, diffs);
    } else if (node.Kind == TKind::File) {
      const std::string path = scratch + "/" + std::to_string(n.Value());
      std::ifstream in(path, std::ios::binary);
      TByteChecker checker(model, node);
      std::vector<char> buffer(1 << 16);
      while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and ends the loop, but its bytes still count, so
        // gcount() is passed and not the buffer size.
        checker.Feed(reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<size_t>(in.gcount()));
      }
      if (std::string r = checker.Result(); !r.empty())
        diffs.push_back(where + ": dumped " + r);
      // Every dump was written before this loop began; removing each after its check frees the
      // space step by step.
      std::filesystem::remove(path);
    }
  }
  return diffs;
}
