#include "files/HashedLookup.h"

#include "volume/Block.h"
#include "volume/Checksum.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "volume/LittleEndian.h"
#include "files/DirHash.h"
#include "files/DirRecord.h"
#include "files/EntryScan.h"
#include "files/FileMap.h"
#include "files/INode.h"
#include "files/InlineData.h"
#include "files/INodeChecksums.h"
#include "files/LargeINode.h"

#include <vector>

namespace {

constexpr int DxEntrySize = 8;
constexpr int DxTailSize = 8;
constexpr int RootInfoOffset = 0x18;
constexpr int NodeEntriesOffset = 8;
// The high bits of a dx_entry's block are kept for later use.
constexpr uint32_t DxBlockMask = 0x0fffffff;

struct EDamage
{
  std::string Why;
};

struct TDxEntry
{
  uint32_t Hash; // of entry 0: the lowest hash its parent leads here with
  uint32_t Block;
};

// One index block on the way down, and the entry taken in it.
struct TLevel
{
  std::vector<TDxEntry> Entries;
  size_t At = 0;
};

// Compares the name with each entry of a leaf and checks that the entries'
// hashes lie where the index says they do.
class TLeafSearch : public IEntrySink
{
public:
  TLeafSearch(std::string_view name, uint8_t version, const TDirHashSeed& seed, uint32_t low, uint64_t high)
    : Name(name), Version(version), Seed(seed), Low(low), High(high)
  {
  }

  bool Take(std::string_view name, TINodeNo inode, uint8_t /*fileType*/) override
  {
    if (name == Name) {
      Found = inode;
      return true;
    }
    const uint32_t hash = DirHash(name, Version, Seed)->Major;
    if (hash < Low || hash > High)
      Misplaced = true;
    return false;
  }

  TINodeNo Found;
  bool Misplaced = false;

private:
  std::string_view Name;
  uint8_t Version;
  const TDirHashSeed& Seed;
  uint32_t Low;
  uint64_t High;
};

class TIndexWalk
{
public:
  explicit TIndexWalk(TINode& dir)
    : Dir(dir), Volume(dir.Volume), BlockSize(dir.Volume.Geometry().BlockSize()),
      Blocks(dir.Size() / static_cast<uint64_t>(dir.Volume.Geometry().BlockSize())),
      Checked(dir.Volume.Geometry().Superblock().HasMetadataChecksums()),
      Seed(Checked ? INodeSeed(MetadataChecksumSeed(dir.Volume.Geometry().Superblock()), dir.InodeNumber.Value(), dir.Rec.i_generation())
                   : 0)
  {
    for (size_t i = 0; i < 4; ++i)
      HashSeed[i] = Get32(Volume.Geometry().Superblock().Data() + 0xEC + 4 * i);
  }

  TIndexedLookup Find(std::string_view name)
  {
    ReadRoot();
    const TDirHash hash = *DirHash(name, Version, HashSeed);
    Descend(0, hash.Major, false);
    // Leaves after the first are searched while their hashes go on with the
    // same value (collisions split over blocks).
    for (uint64_t visited = 0; visited <= Blocks; ++visited) {
      const TDxEntry leaf = Path.back().Entries[Path.back().At];
      const uint64_t high = NextHash().value_or(0xffffffffu);
      TLeafSearch search(name, Version, HashSeed, leaf.Hash & ~1u, high);
      TEntryScan(Dir, search).Block(Physical(leaf.Block));
      if (search.Found != 0)
        return {TIndexedLookup::Found, search.Found, {}};
      if (search.Misplaced)
        throw EDamage{"block " + std::to_string(leaf.Block) + " holds entries its index does not lead to"};
      const std::optional<uint32_t> next = NextHash();
      if (!next || (*next & ~1u) != hash.Major)
        return {TIndexedLookup::Absent, TINodeNo(), {}};
      Advance();
    }
    throw EDamage{"its leaves do not end"};
  }

private:
  // The volume block of a block of the directory, which must be stored.
  TBlockNo Physical(uint32_t logical)
  {
    if (logical >= Blocks)
      throw EDamage{"it leads to block " + std::to_string(logical) + " past the directory's " + std::to_string(Blocks)};
    const TFileRun run = Dir.Map().Lookup(TFileBlock(logical));
    if (run.Kind != TFileRun::Mapped)
      throw EDamage{"its block " + std::to_string(logical) + " is not stored"};
    return run.Physical;
  }

  void CheckSum(const TBlock& block, uint32_t logical)
  {
    if (Checked && DirectoryBlockChecksum(block.Data(), BlockSize, Seed) == TChecksum::Fails)
      throw EDamage{"the checksum of index block " + std::to_string(logical) + " fails"};
  }

  // The entries of an index block whose count and limit lie at `at`, where
  // entry 0 stands for the hashes from low on and the rest must be sorted
  // and lie in [low, high].
  std::vector<TDxEntry> Entries(const uint8_t* data, int at, uint32_t logical, uint32_t low, uint64_t high)
  {
    const int limit = Get16(data + at);
    const int count = Get16(data + at + 2);
    const int expected = (BlockSize - at - (Checked ? DxTailSize : 0)) / DxEntrySize;
    if (limit != expected || count < 1 || count > limit)
      throw EDamage{"index block " + std::to_string(logical) + " says limit " + std::to_string(limit) + ", count " +
                    std::to_string(count)};
    std::vector<TDxEntry> entries;
    entries.reserve(static_cast<size_t>(count));
    entries.push_back({low, Get32(data + at + 4) & DxBlockMask});
    for (int i = 1; i < count; ++i) {
      const uint8_t* e = data + at + static_cast<size_t>(i) * DxEntrySize;
      const TDxEntry entry{Get32(e), Get32(e + 4) & DxBlockMask};
      if ((entry.Hash & ~1u) < (entries.back().Hash & ~1u) || entry.Hash > high)
        throw EDamage{"the hashes of index block " + std::to_string(logical) + " are out of order"};
      entries.push_back(entry);
    }
    for (const TDxEntry& e : entries)
      if (e.Block == 0)
        throw EDamage{"index block " + std::to_string(logical) + " leads back to the root"};
    return entries;
  }

  void ReadRoot()
  {
    TBlock block(Volume, Physical(0));
    const uint8_t* d = block.Data();
    const bool fileTypes = Volume.Geometry().HasFileType();
    TDirRecord dot, dotdot;
    if (!dot.Read(d, BlockSize, 0, fileTypes) || dot.RecLen != 12 || dot.NameLen != 1 || d[8] != '.' ||
        !dotdot.Read(d, BlockSize, 12, fileTypes) || dotdot.RecLen != BlockSize - 12 || dotdot.NameLen != 2 ||
        d[20] != '.' || d[21] != '.')
      throw EDamage{"its first block does not start with \".\" and \"..\" around the index"};
    CheckSum(block, 0);
    const uint8_t* info = d + RootInfoOffset;
    const uint8_t stored = info[4];
    const int infoLength = info[5];
    Levels = info[6] + 1;
    const size_t maxLevels = Volume.Geometry().Superblock().HasIncompat(EXT4_FEATURE_INCOMPAT_LARGEDIR) ? 3u : 2u;
    if (Get32(info) != 0 || infoLength < 8 || (info[7] & 1) || Levels > maxLevels)
      throw EDamage{"its root says levels " + std::to_string(Levels - 1) + ", info length " +
                    std::to_string(infoLength) + ", flags " + std::to_string(info[7])};
    Version = EffectiveHashVersion(stored, Volume.Geometry().Superblock().s_flags());
    if (!KnownHashVersion(Version))
      throw EDamage{"its hash version " + std::to_string(stored) + " is not known"};
    const int at = RootInfoOffset + infoLength;
    if (at + 8 > BlockSize)
      throw EDamage{"its root's info length " + std::to_string(infoLength) + " leaves no room"};
    Root = Entries(d, at, 0, 0, 0xffffffffu);
    block.Release();
  }

  // An interior node at `logical`, for the hashes from low to high.
  std::vector<TDxEntry> ReadNode(uint32_t logical, uint32_t low, uint64_t high)
  {
    TBlock block(Volume, Physical(logical));
    const uint8_t* d = block.Data();
    if (Get32(d) != 0 || TDirRecord::RecordLength(Get16(d + 4), BlockSize) != BlockSize || d[6] != 0)
      throw EDamage{"index block " + std::to_string(logical) + " is not an index node"};
    CheckSum(block, logical);
    std::vector<TDxEntry> entries = Entries(d, NodeEntriesOffset, logical, low, high);
    block.Release();
    return entries;
  }

  // The last entry whose hash is at most `hash` (entry 0 when none is).
  static size_t Pick(const std::vector<TDxEntry>& entries, uint32_t hash)
  {
    size_t low = 1, high = entries.size();
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      if (entries[middle].Hash > hash)
        high = middle;
      else
        low = middle + 1;
    }
    return low - 1;
  }

  // Fills the path from `level` down, taking the entry for `hash` at the
  // first index block and the first entry below it (`first`: after a step
  // sideways).
  void Descend(size_t level, uint32_t hash, bool first)
  {
    while (level < Levels) {
      if (level == 0) {
        Path.assign(1, {Root, Pick(Root, hash)});
      } else {
        const TLevel& parent = Path[level - 1];
        const TDxEntry& from = parent.Entries[parent.At];
        const uint64_t high = UpperBound(level - 1).value_or(0xffffffffu);
        std::vector<TDxEntry> entries = ReadNode(from.Block, from.Hash, high);
        const size_t at = first ? 0 : Pick(entries, hash);
        Path.resize(level);
        Path.push_back({std::move(entries), at});
      }
      ++level;
    }
  }

  // The hash the entry after the one taken at `level` starts with, looking
  // up the path when it was the last one.
  std::optional<uint32_t> UpperBound(size_t level) const
  {
    for (size_t l = level + 1; l-- > 0;) {
      const TLevel& at = Path[l];
      if (at.At + 1 < at.Entries.size())
        return at.Entries[at.At + 1].Hash;
    }
    return std::nullopt;
  }

  std::optional<uint32_t> NextHash() const { return UpperBound(Path.size() - 1); }

  // Steps to the leaf after the current one (NextHash said there is one).
  void Advance()
  {
    size_t level = Path.size();
    while (Path[level - 1].At + 1 >= Path[level - 1].Entries.size())
      --level;
    ++Path[level - 1].At;
    Descend(level, 0, true);
  }

  TINode& Dir;
  TLinuxPartition& Volume;
  const int BlockSize;
  const uint64_t Blocks;
  const bool Checked;
  const uint32_t Seed;
  TDirHashSeed HashSeed{};
  uint8_t Version = 0;
  size_t Levels = 1;
  std::vector<TDxEntry> Root;
  std::vector<TLevel> Path;
};

} // namespace

bool HasUsableIndex(const TINode& dir)
{
  const uint32_t flags = dir.Rec.i_flags();
  return dir.Volume.Geometry().Superblock().HasCompat(EXT2_FEATURE_COMPAT_DIR_INDEX) && (flags & EXT4_INDEX_FL) &&
         !(flags & (EXT4_CASEFOLD_FL | EXT4_ENCRYPT_FL)) && !KeepsDataInline(dir);
}

TIndexedLookup LookUpInIndex(TINode& dir, std::string_view name)
{
  try {
    return TIndexWalk(dir).Find(name);
  } catch (const EDamage& e) {
    return {TIndexedLookup::Unusable, TINodeNo(), e.Why};
  } catch (const EEngineError& e) {
    return {TIndexedLookup::Unusable, TINodeNo(), e.what()};
  }
}
