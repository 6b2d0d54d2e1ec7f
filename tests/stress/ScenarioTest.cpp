// Random but seeded sequences of write operations on small volumes of every
// layout we write, some of them short of inodes or blocks. A host-side model
// says what the volume must hold; after the sequence (and at flushes and
// reopenings on the way) e2fsck -fn, debugfs and a fresh open through the
// engine must agree with it. A failure prints the seed and the operation log;
// the test's name replays it.
#include "VolumeModel.h"

#include "volume/Block.h"
#include "volume/BlockGroup.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "files/INode.h"
#include "files/Namespace.h"
#include "transfer/ImportData.h"
#include "support/Recorders.h"
#include "support/Run.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

struct TLayout
{
  const char* Name;
  int Revision;
  int BlockSize;
  const char* SizeKiB;
  std::vector<std::string> Options;
  bool Tight; // allocation is expected to fail on the way
  // Where the volume starts inside a disk image with other bytes before and
  // after it, which no write may touch; 0 for a plain image.
  int64_t Offset = 0;
  // 0: every unchanged metadata block is forgotten as soon as it is let go.
  size_t CacheBytes = TMetadataCache::DefaultBytes;
};

const TLayout Layouts[] = {
  {"rev0_1k", 0, 1024, "16384", {"-g", "2048"}, false},
  {"rev0_4k", 0, 4096, "32768", {"-g", "1024"}, false},
  {"rev1_1k", 1, 1024, "16384", {"-g", "2048", "-O", "^large_file"}, false},
  {"rev1_4k", 1, 4096, "32768", {"-g", "1024"}, false},
  {"rev0_1k_tight", 0, 1024, "2048", {"-g", "256", "-N", "64"}, true},
  {"rev1_1k_tight", 1, 1024, "2048", {"-g", "256", "-N", "64", "-O", "^resize_inode"}, true},
  {"rev0_4k_tight", 0, 4096, "1536", {"-g", "256", "-N", "64"}, true},
  {"rev1_4k_tight", 1, 4096, "1536", {"-g", "256", "-N", "64"}, true},
  {"rev1_1k_partition", 1, 1024, "8192", {"-g", "1024"}, false, 1 << 20},
  {"rev0_4k_partition", 0, 4096, "1536", {"-g", "256", "-N", "64"}, true, 63 * 512},
  {"rev1_1k_tiny_cache", 1, 1024, "16384", {"-g", "2048"}, false, 0, 0},
  {"rev0_4k_tight_tiny_cache", 0, 4096, "1536", {"-g", "256", "-N", "64"}, true, 0, 0},
};

const uint32_t Seeds[] = {1, 2, 3};

void PrintTo(const TLayout& layout, std::ostream* os) { *os << layout.Name; }

using TParam = std::tuple<TLayout, uint32_t>;

class TRandom
{
public:
  explicit TRandom(uint32_t seed) : Engine(seed) {}
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Engine() % n); }
  bool Chance(int percent) { return Below(100) < static_cast<uint32_t>(percent); }
  template <class T> const T& Pick(const std::vector<T>& items) { return items[Below(static_cast<uint32_t>(items.size()))]; }

private:
  std::mt19937 Engine; // its output is fixed by the standard, so runs replay anywhere
};

std::string Printable(const std::string& name)
{
  std::string text;
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F && c != '"') {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    }
  }
  return text.size() > 48 ? text.substr(0, 40) + "...[" + std::to_string(name.size()) + " bytes]" : text;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// For hunting beyond the fixed runs: ZARNFELD_STRESS_SEED_BASE shifts every
// seed, ZARNFELD_STRESS_STEPS sets the sequence length, ZARNFELD_STRESS_LOG=1
// prints the operation log of passing runs too.
long Setting(const char* name, long fallback)
{
  const char* value = std::getenv(name);
  return value ? std::atol(value) : fallback;
}

class StressScenario : public ::testing::TestWithParam<TParam>
{
protected:
  const TLayout& Layout() const { return std::get<0>(GetParam()); }
  uint32_t Seed() const
  {
    return std::get<1>(GetParam()) + static_cast<uint32_t>(Setting("ZARNFELD_STRESS_SEED_BASE", 0));
  }
  int BlockSize() const { return Layout().BlockSize; }

  void SetUp() override
  {
    BuildHostTree();
    std::vector<std::string> options = {"-b", std::to_string(BlockSize())};
    if (Layout().Revision >= 1)
      options.insert(options.end(), {"-t", "ext2"});
    else
      options.insert(options.end(), {"-r", "0"});
    options.insert(options.end(), Layout().Options.begin(), Layout().Options.end());
    MakeExt2(Image, Layout().SizeKiB, options, Dir / "tree");
    // Revision 1 volumes index their big directories (dir_index); our
    // rewrites drop the index, removals leave it.
    if (Layout().Revision >= 1) {
      ASSERT_LT(::Run({"e2fsck", "-fyD", Image}).ExitCode, 4);
    }
    ModelHostTree();
    if (Layout().Offset > 0) {
      std::string volume = ReadHostFile(Image);
      VolumeBytes = static_cast<int64_t>(volume.size());
      WriteHostFile(Disk, Before() + volume + After());
    }
    Reopen(false);
  }

  // A few things only mke2fs makes: symbolic links, a fifo, a device node.
  void BuildHostTree()
  {
    WriteHostFile(Dir / "tree/hello", Model.Bytes(HostFile(13, HelloSeed)));
    WriteHostFile(Dir / "tree/dir/inner", Model.Bytes(HostFile(InnerBlocks * BlockSize(), InnerSeed)));
    std::filesystem::create_symlink("hello", Dir / "tree/fast");
    std::filesystem::create_symlink(std::string(100, 'x'), Dir / "tree/dir/slow");
    ASSERT_EQ(::mkfifo((Dir / "tree/fifo").c_str(), 0644), 0);
    std::filesystem::create_directories(Dir / "tree/many");
    for (int i = 0; i < ManyEntries(); ++i)
      WriteHostFile(Dir / ("tree/many/" + ManyName(i)), "");
    HaveDevice = ::mknod((Dir / "tree/dir/null").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0 &&
                 ::mknod((Dir / "tree/dir/loop").c_str(), S_IFBLK | 0644, makedev(7, 0)) == 0;
    // Attributes (kept by revision 1 only): the inode's own, and a block.
    const std::string big(700, 'v');
    ::setxattr((Dir / "tree/hello").c_str(), "user.small", "hi", 2, 0);
    ::setxattr((Dir / "tree/dir/inner").c_str(), "user.big", big.data(), big.size(), 0);
  }

  TINodeNo InodeOf(const std::string& path)
  {
    std::string out = ::Debugfs(Image, "stat " + path);
    size_t at = out.find("Inode: ");
    EXPECT_NE(at, std::string::npos) << path << ": " << out;
    return TINodeNo(at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(out.substr(at + 7))));
  }

  void ModelHostTree()
  {
    auto add = [&](TINodeNo dir, const std::string& name, const std::string& path, TModelNode node) {
      TINodeNo n = InodeOf(path);
      Model.Nodes[dir].Entries[name] = n;
      if (node.Kind == TKind::Directory) {
        node.Parent = dir;
        node.Links = 2;
        Model.Nodes[dir].Links += 1;
      } else {
        node.Links = 1;
      }
      Model.Nodes[n] = node;
      return n;
    };
    TModelNode root;
    root.Kind = TKind::Directory;
    root.Parent = RootINode;
    root.Links = 2;
    Model.Nodes[RootINode] = root;
    TModelNode dir;
    dir.Kind = TKind::Directory;
    add(RootINode, "lost+found", "/lost+found", dir);
    TINodeNo d = add(RootINode, "dir", "/dir", dir);
    TModelNode hello = HostFile(13, HelloSeed);
    hello.Extendable = false; // mke2fs leaves the rest of its block unknown
    add(RootINode, "hello", "/hello", hello);
    add(d, "inner", "/dir/inner", HostFile(InnerBlocks * BlockSize(), InnerSeed));
    TINodeNo many = add(RootINode, "many", "/many", dir);
    std::istringstream lines(::Debugfs(Image, "ls -p /many"));
    for (std::string line; std::getline(lines, line);) {
      size_t name = line.find("/entry ");
      if (line.empty() || line[0] != '/' || name == std::string::npos)
        continue;
      const TINodeNo n(static_cast<uint32_t>(std::stoul(line.substr(1))));
      Model.Nodes[many].Entries[line.substr(name + 1, line.find('/', name + 1) - name - 1)] = n;
      TModelNode empty;
      empty.Links = 1;
      Model.Nodes[n] = empty;
    }
    EXPECT_EQ(Model.Nodes[many].Entries.size(), static_cast<size_t>(ManyEntries()));
    TModelNode link;
    link.Kind = TKind::Symlink;
    link.Target = "hello";
    add(RootINode, "fast", "/fast", link);
    link.Target = std::string(100, 'x');
    add(d, "slow", "/dir/slow", link);
    TModelNode special;
    special.Kind = TKind::Fifo;
    add(RootINode, "fifo", "/fifo", special);
    if (HaveDevice) {
      special.Kind = TKind::Device;
      add(d, "null", "/dir/null", special);
      special.Kind = TKind::BlockDevice;
      add(d, "loop", "/dir/loop", special);
    }
  }

  // A host-tree file of whole seeded blocks, cut to its size.
  TModelNode HostFile(uint64_t size, uint32_t firstSeed)
  {
    TModelNode node;
    node.Size = size;
    for (uint64_t k = 0; k * BlockSize() < size; ++k)
      node.Blocks[k] = firstSeed + static_cast<uint32_t>(k);
    return node;
  }

  void Reopen(bool sameObject)
  {
    if (sameObject && Vol) {
      Vol->Close();
      Vol->Open();
      return;
    }
    Vol.reset();
    Vol = Partition();
    Vol->EnableWriting();
    Vol->Open();
  }

  std::unique_ptr<TLinuxPartition> Partition()
  {
    auto volume = Layout().Offset == 0
                    ? std::make_unique<TLinuxPartition>(Image)
                    : std::make_unique<TLinuxPartition>(Disk, -1, 1, Layout().Offset, VolumeBytes, 512, "");
    volume->Blocks().SetMetadataCacheSize(Layout().CacheBytes);
    return volume;
  }

  std::string Before() const { return SeedBytes(static_cast<size_t>(Layout().Offset), 0xB0); }
  std::string After() const { return SeedBytes(256 << 10, 0xA0); }

  // The volume as the tools read it: inside a disk image, the bytes around it
  // must be as they were, and the volume's own are copied out.
  void Extract()
  {
    if (Layout().Offset == 0)
      return;
    const std::string disk = ReadHostFile(Disk);
    const size_t start = static_cast<size_t>(Layout().Offset);
    const size_t length = static_cast<size_t>(VolumeBytes);
    ASSERT_EQ(disk.size(), start + length + After().size()) << "the disk image changed its size";
    EXPECT_TRUE(disk.compare(0, start, Before()) == 0) << "bytes before the volume changed";
    EXPECT_TRUE(disk.compare(start + length, std::string::npos, After()) == 0) << "bytes after the volume changed";
    WriteHostFile(Image, disk.substr(start, length));
  }

  // --- Choosing ---

  std::string RandomName()
  {
    size_t length;
    switch (R.Below(12)) {
    case 0: length = 255; break;
    case 1: length = 150 + R.Below(106); break;
    case 2:
    case 3: length = 20 + R.Below(80); break;
    default: length = 1 + R.Below(16); break;
    }
    static const std::string plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static const std::string punctuation = " -_.,+=~!#$%&()[]{}'\";:@^`|\\<>?*";
    std::string name;
    while (name.size() < length) {
      uint32_t kind = R.Below(20);
      if (kind < 15)
        name += plain[R.Below(static_cast<uint32_t>(plain.size()))];
      else if (kind < 18)
        name += punctuation[R.Below(static_cast<uint32_t>(punctuation.size()))];
      else
        name += static_cast<char>(0x80 + R.Below(128)); // bytes of UTF-8 and older code pages
    }
    if (name == "." || name == "..")
      name += "x";
    return name;
  }

  std::string FreshName(TINodeNo dir)
  {
    for (;;) {
      std::string name = RandomName();
      if (!Model.Nodes.at(dir).Entries.count(name))
        return name;
    }
  }

  int Depth(TINodeNo dir) const
  {
    int depth = 0;
    for (; dir != RootINode; dir = Model.Nodes.at(dir).Parent)
      ++depth;
    return depth;
  }

  // A directory to add to: the big one half of the time, so that it grows past
  // one block and through the indirect ones.
  TINodeNo TargetDirectory()
  {
    auto big = Model.Nodes.find(BigDir);
    if (big != Model.Nodes.end() && big->second.Kind == TKind::Directory && R.Chance(40))
      return BigDir;
    return R.Pick(Model.Directories());
  }

  // Some entry of some directory, by a filter on what it names.
  bool PickEntry(bool directories, TINodeNo& dir, std::string& name)
  {
    std::vector<std::pair<TINodeNo, std::string>> entries;
    for (const auto& [d, node] : Model.Nodes)
      for (const auto& [entry, n] : node.Entries)
        if (n != LostAndFound && (Model.Nodes.at(n).Kind == TKind::Directory) == directories)
          entries.emplace_back(d, entry);
    if (entries.empty())
      return false;
    std::tie(dir, name) = R.Pick(entries);
    return true;
  }

  uint64_t RandomSize()
  {
    const uint64_t bs = static_cast<uint64_t>(BlockSize());
    const uint64_t p = bs / 4;
    switch (R.Below(12)) {
    case 0: return 0;
    case 1: return 1 + R.Below(static_cast<uint32_t>(bs));
    case 2: return 12 * bs;
    case 3: return (12 + R.Below(3)) * bs + R.Below(static_cast<uint32_t>(bs));
    case 4:
      // Into the double indirect range; big on 4 KiB blocks, so rarer there.
      if (bs == 1024 || R.Chance(30))
        return (12 + p + R.Below(3)) * bs - R.Below(2) * R.Below(static_cast<uint32_t>(bs));
      return 13 * bs;
    default: return 1 + R.Below(static_cast<uint32_t>(30 * bs));
    }
  }

  // --- Writing ---

  // Appends count whole blocks of fresh bytes at logical block first, which
  // lies at or past the current end (a hole in between). Returns false when
  // allocation failed on the way; what was appended stays.
  bool AppendBlocks(TINodeNo n, uint64_t first, uint64_t count, const char* refusal = nullptr)
  {
    TModelNode& node = Model.Nodes.at(n);
    const uint64_t bs = static_cast<uint64_t>(BlockSize());
    TINode file(*Vol, TINodeNo(n));
    if (first * bs > file.Size()) {
      file.SetSize(first * bs);
      file.Modified = true;
      node.Size = first * bs;
    }
    for (uint64_t i = 0; i < count; ++i) {
      TBlockNo b;
      try {
        b = file.AddBlock();
      } catch (const EEngineError& e) {
        if (refusal && e.what() == std::string(refusal))
          Log.push_back("  -> refused: " + std::string(refusal));
        else
          Failure(e.what());
        EXPECT_EQ(file.Size(), node.Size) << "a failed AddBlock changed the size";
        return false;
      }
      const uint32_t seed = NextSeed++;
      TBlock block(*Vol, b);
      std::string bytes = SeedBytes(static_cast<size_t>(bs), seed);
      std::copy(bytes.begin(), bytes.end(), block.Data());
      block.Modified = true;
      block.Release();
      node.Blocks[first + i] = seed;
      node.Size = (first + i + 1) * bs;
      EXPECT_EQ(file.Size(), node.Size);
      Budget -= static_cast<int64_t>(bs);
    }
    return true;
  }

  void SetSize(TINodeNo n, uint64_t size)
  {
    TINode file(*Vol, TINodeNo(n));
    file.SetSize(size);
    file.Modified = true;
    Model.Nodes.at(n).Size = size;
  }

  // An allocation failure: expected only where the volume is meant to fill,
  // and only when it really is (nearly) full.
  void Failure(std::string error)
  {
    const std::string created = "Error allocating new INode: ";
    if (StartsWith(error, created))
      error.erase(0, created.size());
    Log.push_back("  -> " + error);
    ++Failures;
    const bool blocks = StartsWith(error, "No more free Blocks in group ");
    const bool inodes = StartsWith(error, "No more free INodes in group ");
    if (!blocks && !inodes) {
      ADD_FAILURE() << "unexpected error: " << error;
      return;
    }
    if (!Layout().Tight)
      ADD_FAILURE() << "allocation failed on a roomy volume: " << error;
    const TSuperblock& s = Vol->Geometry().Superblock();
    if (blocks && s.s_free_blocks_count() >= 8)
      ADD_FAILURE() << error << ", with " << s.s_free_blocks_count() << " blocks free";
    if (inodes && s.s_free_inodes_count() > NeverHandedOut())
      ADD_FAILURE() << error << ", with " << s.s_free_inodes_count() << " inodes free, "
                    << NeverHandedOut() << " of them reserved";
  }

  // Free inodes the allocator never hands out: 1 to 16 and those below s_first_ino.
  uint32_t NeverHandedOut()
  {
    uint32_t last = std::max<uint32_t>(16, Layout().Revision >= 1 ? Vol->Geometry().Superblock().s_first_ino() - 1 : 0);
    last = std::min(last, Vol->Geometry().Superblock().s_inodes_count());
    uint32_t count = 0;
    for (TINodeNo n(1); n <= last; ++n) {
      TINode inode(*Vol, TINodeNo(n));
      TBlockGroup* group = Vol->Groups().LoadedBlockGroup(inode.Group);
      if (group && !group->INodeAllocated(inode.Index))
        ++count;
    }
    return count;
  }

  // --- Operations ---

  // A new empty file entered under name (given may carry a host path); 0
  // when the volume is full.
  TINodeNo NewFile(TINodeNo dir, const std::string& name, const std::string& given)
  {
    TINodeNo n = CreateFileINode(*Vol, dir, given);
    if (n == 0) {
      Failure(LastLevel0());
      return TINodeNo();
    }
    Log.back() += " -> " + std::to_string(n.Value());
    TModelNode node;
    node.Links = 1;
    Model.Nodes[n] = node;
    Model.Nodes.at(dir).Entries[name] = n;
    return n;
  }

  void CreateFile(bool withPath)
  {
    TINodeNo dir = TargetDirectory();
    std::string name = FreshName(dir);
    uint64_t size = Budget > 0 ? RandomSize() : R.Below(static_cast<uint32_t>(BlockSize()));
    // Now and then more than the volume holds, where it is meant to fill.
    if (Layout().Tight && R.Chance(8))
      size = (Vol->Geometry().Superblock().s_free_blocks_count() + 8) * static_cast<uint64_t>(BlockSize());
    // A host path enters its last part only.
    std::string given = withPath ? "C/some/where/" + name : name;
    Log.push_back("create " + std::to_string(dir.Value()) + "/\"" + Printable(given) + "\" " + std::to_string(size) + " bytes");
    const bool import = R.Chance(30);
    if (import)
      Log.back() += " through the import";
    TINodeNo n = NewFile(dir, name, given);
    if (n == 0)
      return;
    const uint64_t bs = static_cast<uint64_t>(BlockSize());
    if (import)
      Import(n, size);
    else if (AppendBlocks(n, 0, (size + bs - 1) / bs) && size % bs != 0)
      SetSize(n, size);
  }

  // The file filled from a host file as the import command does it.
  void Import(TINodeNo n, uint64_t size)
  {
    TModelNode& node = Model.Nodes.at(n);
    const uint64_t bs = static_cast<uint64_t>(BlockSize());
    TModelNode host;
    host.Size = size;
    for (uint64_t k = 0; k * bs < size; ++k)
      host.Blocks[k] = NextSeed++;
    const std::string path = Dir / "host-file";
    WriteHostFile(path, Model.Bytes(host));
    Budget -= static_cast<int64_t>(size);
    TINode file(*Vol, TINodeNo(n));
    try {
      ImportData(file, path, nullptr);
      node = host;
      node.Links = 1;
      // The rest of the last block is zeros, which the model does not know.
      node.Extendable = size % bs == 0;
    } catch (const EEngineError& e) {
      // What was appended before the volume filled stays.
      Failure(e.what());
      const uint64_t kept = file.Size();
      EXPECT_EQ(kept % bs, 0u);
      EXPECT_LT(kept, size);
      node.Size = kept;
      for (uint64_t k = 0; k * bs < kept; ++k)
        node.Blocks[k] = host.Blocks.at(k);
    }
    std::filesystem::remove(path);
  }

  // Long names into the big directory until it spans indirect blocks; then a
  // few go again, leaving emptied records at the start of blocks.
  void GrowBigDirectory()
  {
    auto big = Model.Nodes.find(BigDir);
    if (big == Model.Nodes.end() || big->second.Kind != TKind::Directory)
      return;
    const uint32_t count = 10 + R.Below(static_cast<uint32_t>(20 * BlockSize() / 1024));
    Log.push_back("fill " + std::to_string(BigDir.Value()) + " with " + std::to_string(count) + " long names");
    for (uint32_t i = 0; i < count && !HasFailure(); ++i) {
      std::string name;
      do {
        name = RandomName();
        name += std::string(200 + R.Below(56) - std::min<size_t>(name.size(), 200), 'L');
        name.resize(std::min<size_t>(name.size(), 255));
      } while (Model.Nodes.at(BigDir).Entries.count(name));
      Log.push_back("create " + std::to_string(BigDir.Value()) + "/\"" + Printable(name) + "\"");
      if (NewFile(BigDir, name, name) == 0)
        break;
      CheckLevel0();
    }
    for (uint32_t i = R.Below(count / 3); i > 0 && !HasFailure(); --i) {
      const auto& entries = Model.Nodes.at(BigDir).Entries;
      if (entries.empty())
        break;
      auto it = std::next(entries.begin(), R.Below(static_cast<uint32_t>(entries.size())));
      if (Model.Nodes.at(it->second).Kind == TKind::Directory)
        continue;
      std::string name = it->first;
      TINodeNo n = it->second;
      Log.push_back("rm " + std::to_string(BigDir.Value()) + "/\"" + Printable(name) + "\" (" + std::to_string(n.Value()) + ")");
      ::RemoveFile(*Vol, BigDir, n);
      Model.Unlink(BigDir, name);
    }
  }

  // A sparse file reaching 2 GiB (refused on revision 0) or, with 4 KiB
  // blocks, the triple indirect range at 4 GiB.
  void HugeFile()
  {
    if (HugeDone)
      return;
    HugeDone = true;
    TINodeNo dir = TargetDirectory();
    std::string name = FreshName(dir);
    const uint64_t bs = static_cast<uint64_t>(BlockSize());
    const uint64_t p = bs / 4;
    const bool triple = bs == 4096 && Layout().Revision >= 1 && R.Chance(50);
    const uint64_t first = triple ? 12 + p + p * p - R.Below(2) : (uint64_t{1} << 31) / bs - 1 - R.Below(2);
    Log.push_back("huge " + std::to_string(dir.Value()) + "/\"" + Printable(name) + "\" from block " + std::to_string(first));
    TINodeNo n = NewFile(dir, name, name);
    if (n != 0)
      AppendBlocks(n, first, 3, Layout().Revision >= 1 ? nullptr : "Files of 2 GiB and more need a revision 1 filesystem!");
  }

  // Appends to a file, after a hole now and then: up to the next level of the
  // block map, or (1 KiB blocks) into the triple indirect range.
  void Extend()
  {
    std::vector<TINodeNo> files;
    for (TINodeNo n : Model.Files())
      if (Model.Nodes.at(n).Extendable && (Layout().Revision >= 1 || Model.Nodes.at(n).Size < TVolumeModel::HugeSize))
        files.push_back(n);
    if (files.empty())
      return;
    TINodeNo n = R.Pick(files);
    const uint64_t bs = static_cast<uint64_t>(BlockSize());
    const uint64_t p = bs / 4;
    uint64_t end = (Model.Nodes.at(n).Size + bs - 1) / bs;
    uint64_t first = end;
    switch (R.Below(4)) {
    case 0: break;
    case 1: first = end + 1 + R.Below(20); break;
    case 2: first = std::max<uint64_t>(end, 12 + p - R.Below(3)); break;
    default:
      if (bs == 1024 && !TripleDone) {
        first = std::max<uint64_t>(end, 12 + p + p * p - R.Below(2));
        TripleDone = true;
      } else {
        first = std::max<uint64_t>(end, 12 + R.Below(static_cast<uint32_t>(2 * p)));
      }
    }
    uint64_t count = 1 + R.Below(Budget > 0 ? 4 : 1);
    Log.push_back("extend " + std::to_string(n.Value()) + " at block " + std::to_string(first) + " by " +
                  std::to_string(count) + " blocks");
    if (AppendBlocks(n, first, count) && R.Chance(50)) {
      uint64_t size = Model.Nodes.at(n).Size - R.Below(static_cast<uint32_t>(bs));
      Log.push_back("  size " + std::to_string(size));
      SetSize(n, size);
    }
  }

  void Truncate()
  {
    std::vector<TINodeNo> files = Model.Files();
    if (files.empty())
      return;
    TINodeNo n = R.Pick(files);
    Log.push_back("truncate " + std::to_string(n.Value()));
    {
      TINode file(*Vol, TINodeNo(n));
      file.Truncate();
    }
    TModelNode& node = Model.Nodes.at(n);
    node.Size = 0;
    node.Blocks.clear();
    node.Extendable = true;
    if (R.Chance(50)) {
      uint64_t size = RandomSize();
      Log.push_back("  rewrite " + std::to_string(size) + " bytes");
      const uint64_t bs = static_cast<uint64_t>(BlockSize());
      if (AppendBlocks(n, 0, (size + bs - 1) / bs) && size % bs != 0)
        SetSize(n, size);
    }
  }

  void MakeDirectory()
  {
    TINodeNo parent = R.Pick(Model.Directories());
    if (Depth(parent) >= 5)
      parent = RootINode;
    std::string name = FreshName(parent);
    Log.push_back("mkdir " + std::to_string(parent.Value()) + "/\"" + Printable(name) + "\"");
    TINodeNo n;
    try {
      n = ::MakeDirectory(*Vol, parent, name);
    } catch (const EEngineError& e) {
      Failure(e.what());
      return;
    }
    Log.back() += " -> " + std::to_string(n.Value());
    TModelNode node;
    node.Kind = TKind::Directory;
    node.Parent = parent;
    node.Links = 2;
    Model.Nodes[n] = node;
    Model.Nodes.at(parent).Entries[name] = n;
    Model.Nodes.at(parent).Links += 1;
    if (BigDir == 0 && parent == RootINode)
      BigDir = n;
  }

  void Rename()
  {
    TINodeNo dir;
    std::string name;
    if (!PickEntry(R.Chance(25), dir, name))
      return;
    TModelNode& d = Model.Nodes.at(dir);
    const TINodeNo n = d.Entries.at(name);
    std::string newName = FreshName(dir);
    const bool clash = R.Chance(15) && d.Entries.size() > 1;
    if (clash)
      for (const auto& [other, m] : d.Entries)
        if (other != name)
          newName = other;
    Log.push_back("rename " + std::to_string(dir.Value()) + "/\"" + Printable(name) + "\" (" + std::to_string(n.Value()) +
                  ") to \"" + Printable(newName) + "\"");
    try {
      ::Rename(*Vol, dir, n, newName);
    } catch (const EEngineError& e) {
      if (clash && StartsWith(e.what(), "An entry named")) {
        Log.push_back("  -> refused");
        return;
      }
      Failure(e.what());
      return;
    }
    if (clash) {
      ADD_FAILURE() << "a rename onto an existing name went through";
      return;
    }
    d.Entries.erase(name);
    d.Entries[newName] = n;
  }

  void Link()
  {
    std::vector<TINodeNo> files = Model.Files();
    if (files.empty())
      return;
    TINodeNo n = R.Pick(files);
    TINodeNo dir = TargetDirectory();
    // One name per directory: removal and renaming act on the inode's first
    // entry of a directory, so two of them could not be told apart.
    for (const auto& [name, m] : Model.Nodes.at(dir).Entries)
      if (m == n)
        return;
    std::string name = FreshName(dir);
    Log.push_back("link " + std::to_string(n.Value()) + " as " + std::to_string(dir.Value()) + "/\"" + Printable(name) + "\"");
    try {
      LinkINode(*Vol, dir, n, name);
    } catch (const EEngineError& e) {
      Failure(e.what());
      return;
    }
    Model.Nodes.at(dir).Entries[name] = n;
    Model.Nodes.at(n).Links += 1;
  }

  void RemoveFile()
  {
    TINodeNo dir;
    std::string name;
    if (!PickEntry(false, dir, name))
      return;
    TINodeNo n = Model.Nodes.at(dir).Entries.at(name);
    Log.push_back("rm " + std::to_string(dir.Value()) + "/\"" + Printable(name) + "\" (" + std::to_string(n.Value()) + ")");
    ::RemoveFile(*Vol, dir, n);
    Model.Unlink(dir, name);
  }

  void RemoveDirectory()
  {
    TINodeNo dir;
    std::string name;
    if (!PickEntry(true, dir, name))
      return;
    TINodeNo n = Model.Nodes.at(dir).Entries.at(name);
    Log.push_back("rm -r " + std::to_string(dir.Value()) + "/\"" + Printable(name) + "\" (" + std::to_string(n.Value()) + ", " +
                  std::to_string(Model.Nodes.at(n).Entries.size()) + " entries)");
    ::RemoveDirectory(*Vol, dir, n);
    Model.Unlink(dir, name);
  }

  // Names that cannot be entered are refused with nothing changed.
  void BadName()
  {
    TINodeNo dir = R.Pick(Model.Directories());
    const TModelNode& d = Model.Nodes.at(dir);
    std::vector<std::string> names = {"", ".", "..", std::string(256, 'n'), std::string("a\0b", 3), "x/"};
    if (!d.Entries.empty())
      names.push_back(d.Entries.begin()->first);
    std::string name = R.Pick(names);
    uint32_t op = R.Below(3);
    Log.push_back(std::string(op == 0 ? "create" : op == 1 ? "mkdir" : "rename to") + " refused name \"" +
                  Printable(name) + "\" in " + std::to_string(dir.Value()));
    try {
      if (op == 0)
        CreateFileINode(*Vol, dir, name);
      else if (op == 1)
        ::MakeDirectory(*Vol, dir, name);
      else if (!d.Entries.empty())
        ::Rename(*Vol, dir, d.Entries.rbegin()->second, name);
      else
        return;
    } catch (const EEngineError&) {
      return;
    }
    // The rename of an entry to its own name changes nothing and is allowed.
    if (!(op == 2 && name == d.Entries.rbegin()->first))
      ADD_FAILURE() << "the name was not refused";
  }

  void FlushAndCheck()
  {
    Log.push_back("flush, e2fsck");
    Vol->WriteBack().Flush();
    Extract();
    std::string report;
    EXPECT_TRUE(E2fsckClean(Image, &report)) << "after Flush:\n" << report;
  }

  void CheckEngine(const char* when)
  {
    for (const std::string& d : CompareWithEngine(*Vol, Model))
      ADD_FAILURE() << when << ": " << d;
  }

  void Step()
  {
    const uint32_t roll = R.Below(100);
    if (roll < 24)
      CreateFile(R.Chance(5));
    else if (roll < 34)
      MakeDirectory();
    else if (roll < 42)
      Extend();
    else if (roll < 48)
      Truncate();
    else if (roll < 57)
      Rename();
    else if (roll < 64)
      Link();
    else if (roll < 76)
      RemoveFile();
    else if (roll < 80)
      RemoveDirectory();
    else if (roll < 85)
      BadName();
    else if (roll < 88)
      FlushAndCheck();
    else if (roll < 91) {
      bool same = R.Chance(50);
      Log.push_back(same ? "close and open" : "reopen");
      Reopen(same);
    } else if (roll < 94) {
      Log.push_back("check through the engine");
      CheckEngine("mid-sequence");
    } else if (roll < 99) {
      GrowBigDirectory();
    } else {
      HugeFile();
    }
  }

  std::string LastLevel0() const { return Level0.Lines.empty() ? "(no level-0 line)" : Level0.Lines.back(); }

  // Level-0 lines other than those of an expected allocation failure are faults.
  void CheckLevel0()
  {
    for (; SeenLines < Level0.Lines.size(); ++SeenLines) {
      const std::string& line = Level0.Lines[SeenLines];
      if (Layout().Tight && (StartsWith(line, "Error allocating new INode: No more free INodes in group ") ||
                             line == "Error linking INode, deleting it..." ||
                             StartsWith(line, "No more free Blocks in group ")))
        continue;
      ADD_FAILURE() << "level-0 line: " << line;
    }
  }

  void PrintLog()
  {
    std::ostringstream text;
    text << "Layout " << Layout().Name << ", seed " << Seed() << "; operations:\n";
    for (const std::string& line : Log)
      text << "  " << line << "\n";
    std::cout << text.str();
  }

  TTempDir Dir;
  std::string Image = Dir / "volume.img";
  std::string Disk = Dir / "disk.img";
  int64_t VolumeBytes = 0;
  TMessageRecorder Messages;
  TLogRecorder Level0{dlOff};
  size_t SeenLines = 0;
  std::unique_ptr<TLinuxPartition> Vol;
  TVolumeModel Model{BlockSize()};
  TRandom R{Seed()};
  std::vector<std::string> Log;
  static constexpr uint32_t HelloSeed = 1000000, InnerSeed = 2000000;
  static constexpr uint64_t InnerBlocks = 3;
  // Enough entries for a directory of several blocks, indexed on revision 1
  // (none on volumes short of inodes).
  int ManyEntries() const { return Layout().Tight ? 0 : 150; }
  static std::string ManyName(int i) { return "entry " + std::to_string(i) + " of a directory with many"; }
  uint32_t NextSeed = 1;
  TINodeNo BigDir = TINodeNo(0);
  bool TripleDone = false;
  bool HugeDone = false;
  bool HaveDevice = false;
  int64_t Budget = 6 << 20; // bytes of file data to write
  int Failures = 0;
};

TEST_P(StressScenario, ModelMatchesAfterRandomOperations)
{
  ASSERT_FALSE(HasFailure());
  const long steps = Setting("ZARNFELD_STRESS_STEPS", Layout().Tight ? 160 : 120);
  for (long i = 0; i < steps && !HasFailure(); ++i) {
    try {
      Step();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "operation raised: " << e.what();
    }
    CheckLevel0();
  }
  if (!HasFailure()) {
    Log.push_back("close");
    const TSuperblock& super = Vol->Geometry().Superblock();
    const std::string backup = std::to_string(super.s_first_data_block() + super.s_blocks_per_group());
    Vol.reset();
    Extract();
    std::string report;
    EXPECT_TRUE(E2fsckClean(Image, &report)) << report;
    // The copies in group 1 tell the same story as the primary.
    TRunResult copy = ::Run({"e2fsck", "-fn", "-b", backup, "-B", std::to_string(BlockSize()), Image});
    EXPECT_TRUE(copy.ExitCode == 0 && copy.Output.find("\nFix? no") == std::string::npos)
        << "with the superblock copy at " << backup << ":\n" << copy.Output;
    for (const std::string& d : CompareWithDebugfs(Image, Model, Dir.Path().string()))
      ADD_FAILURE() << d;
    if (const char* keep = std::getenv("ZARNFELD_STRESS_KEEP"))
      std::filesystem::copy_file(Image, std::string(keep) + "/" + Layout().Name + "_" + std::to_string(Seed()) + ".img",
                                 std::filesystem::copy_options::overwrite_existing);
    Vol = Partition();
    Vol->Open();
    CheckEngine("fresh open");
    Vol.reset();
    EXPECT_TRUE(Messages.Errors.empty()) << Messages.Errors.front();
    if (Layout().Tight && !std::getenv("ZARNFELD_STRESS_SEED_BASE")) {
      EXPECT_GT(Failures, 0) << "the volume never filled up";
    }
  }
  if (HasFailure() || Setting("ZARNFELD_STRESS_LOG", 0))
    PrintLog();
}

INSTANTIATE_TEST_SUITE_P(Seeded, StressScenario, ::testing::Combine(::testing::ValuesIn(Layouts), ::testing::ValuesIn(Seeds)),
                         [](const ::testing::TestParamInfo<TParam>& i) {
                           return std::string(std::get<0>(i.param).Name) + "_seed" +
                                  std::to_string(std::get<1>(i.param));
                         });

} // namespace
