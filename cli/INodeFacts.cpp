/*
 * Turns a raw inode record into facts for display: type, times, device numbers, link target, block
 * runs and attribute names. ReadINodeFacts drives the work and fills one TINodeFacts from the
 * record, then from a walk of the file map, then from the attribute areas. The walk calls back
 * into TMapSummary, which holds a reference to those same facts and adds to them block by block.
 * Attribute sizes and the attribute block's number come from the volume, so they are held to the
 * record, block or volume size before use.
 */
#include "cli/INodeFacts.h"

#include "volume/Block.h"
#include "volume/LinuxPartition.h"
#include "volume/LittleEndian.h"
#include "files/ExtendedAttributes.h"
#include "files/ExtentTree.h"
#include "files/FileMap.h"
#include "files/FileData.h"
#include "files/INode.h"
#include "files/INodeContents.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr uint32_t AttributeMagic = 0xEA020000;
constexpr uint32_t InlineDataFlag = 0x10000000;

const char* TypeText(uint16_t type)
{
  switch (type) {
  case S_IFREG_TYPE: return "regular file";
  case S_IFDIR_TYPE: return "directory";
  case S_IFLNK_TYPE: return "symbolic link";
  case S_IFCHR_TYPE: return "character device";
  case S_IFBLK_TYPE: return "block device";
  case S_IFIFO_TYPE: return "fifo";
  case S_IFSOCK_TYPE: return "socket";
  default: return "unknown type";
  }
}

// Bytes of the larger record past 128 that i_extra_isize covers.
size_t ExtraBytes(const TINode& inode)
{
  const size_t record = static_cast<size_t>(inode.Volume.Geometry().InodeSize());
  if (record <= 128)
    return 0;
  // A damaged i_extra_isize is cut to what the record holds: with 256-byte inodes 32 stays 32,
  // while 500 becomes 128.
  return std::min<size_t>(Get16(inode.Rec.Data() + 0x80), record - 128);
}

// A time with its nanoseconds when the record holds its _extra field.
TTimeStamp Time(const TINodeTime& time, bool precise)
{
  TTimeStamp t;
  t.Seconds = time.Seconds;
  if (precise)
    t.Nanoseconds = time.Nanoseconds;
  return t;
}

// Notes each data block and each block of the map itself; reads no data.
class TMapSummary : public TFileMapPolicy
{
public:
  TMapSummary(TINodeFacts& facts, uint64_t blockSize) : Facts(facts), BlockSize(blockSize) {}
  bool VisitsZeroDirect() const override { return true; }
  uint64_t Leaf(TBlockNo block, uint64_t remaining) override
  {
    Note(block);
    return std::min(BlockSize, remaining);
  }
  // bytes of the file from block on, allocated and not yet written.
  uint64_t Unwritten(TBlockNo block, uint64_t bytes) override
  {
    // Rounds up to whole blocks and counts at least one: 10000 bytes at a block size of 4096 make
    // 3.
    const uint64_t blocks = std::max<uint64_t>(1, (bytes + BlockSize - 1) / BlockSize);
    for (uint64_t i = 0; i < blocks; ++i)
      Note(block + i);
    Facts.UnwrittenBlocks += blocks;
    return bytes;
  }
  void BeforeMapBlock(TBlockNo block, int) override { Facts.PointerBlocks.push_back(block.Value()); }

private:
  void Note(TBlockNo block)
  {
    ++Facts.DataBlocks;
    auto& runs = Facts.DataRuns;
    // A block that directly follows the last run extends it: 100, 101, 102, 200 become the runs
    // {100, 3} and {200, 1}.
    if (!runs.empty() && runs.back().First + runs.back().Count == block)
      ++runs.back().Count;
    else
      runs.push_back({block.Value(), 1});
  }

  TINodeFacts& Facts;
  uint64_t BlockSize;
};

// An unknown index still shows, by its number.
std::string ShownPrefix(uint8_t index)
{
  const char* prefix = AttributePrefix(index);
  return prefix ? prefix : "index" + std::to_string(index) + ".";
}

// The names of the entries from begin to end, each checked to lie within.
void AttributeNames(const uint8_t* begin, const uint8_t* end, std::vector<std::string>& names)
{
  const uint8_t* p = begin;
  // A zero first word ends the list; a full area has none, so the bound on the 16-byte entry
  // header must be tested before the word is read.
  while (p + 16 <= end && Get32(p) != 0) {
    const size_t nameLength = p[0];
    if (p + 16 + nameLength > end)
      break;
    names.push_back(ShownPrefix(p[1]) + std::string(reinterpret_cast<const char*>(p + 16), nameLength));
    // Entries start on 4-byte boundaries: a 5-byte name takes 16 + 5 = 21 bytes, rounded up to 24.
    // The step is never below 16, so a damaged list still comes to an end.
    p += (16 + nameLength + 3) & ~size_t(3);
  }
}

void ReadAttributeNames(TINode& inode, TINodeFacts& facts)
{
  const size_t extra = ExtraBytes(inode);
  const size_t record = static_cast<size_t>(inode.Volume.Geometry().InodeSize());
  const uint8_t* inBody = inode.Rec.Data() + 128 + extra;
  // The size tests must come before the magic is read: with extra cut to 128 in a 256-byte record,
  // 128 + 128 + 4 exceeds 256 and nothing past the record is touched.
  if (record > 128 && 128 + extra + 4 <= record && Get32(inBody) == AttributeMagic)
    AttributeNames(inBody + 4, inode.Rec.Data() + record, facts.AttributeNames);
  // The block number has 48 bits, the upper 16 at offset 0x76: low 5 and high 1 give 0x100000005.
  // Zero means no attribute block.
  uint64_t block = inode.Rec.i_file_acl() | static_cast<uint64_t>(Get16(inode.Rec.Data() + 0x76)) << 32;
  if (block == 0 || block >= inode.Volume.Geometry().Superblock().BlocksCount())
    return;
  TBlock b(inode.Volume, static_cast<int64_t>(block));
  // Here the entries follow a 32-byte header, not just the 4-byte magic as in the record.
  if (Get32(b.Data()) == AttributeMagic)
    AttributeNames(b.Data() + 32, b.Data() + inode.Volume.Geometry().BlockSize(), facts.AttributeNames);
}

} // namespace

const char* TypeName(const TINodeRecord& rec) { return TypeText(rec.FileType()); }

// For example, a low half of 0x86A0 and a high half of 1 give 0x186A0, user 100000.
uint32_t OwnerOf(const TINodeRecord& rec) { return rec.i_uid() | static_cast<uint32_t>(Get16(rec.Data() + 120)) << 16; }

uint32_t GroupOf(const TINodeRecord& rec) { return rec.i_gid() | static_cast<uint32_t>(Get16(rec.Data() + 122)) << 16; }

std::string IsoTime(const TTimeStamp& time)
{
  const std::time_t t = static_cast<std::time_t>(time.Seconds);
  std::tm tm{};
  char text[64] = "";
  // Fails when the year does not fit in an int; the plain number of seconds is shown then.
  if (!::gmtime_r(&t, &tm))
    return std::to_string(time.Seconds);
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string iso = text;
  if (time.Nanoseconds) {
    // Padded to nine digits, as 5000 ns must read .000005000 and not .5000.
    std::snprintf(text, sizeof text, ".%09u", *time.Nanoseconds);
    iso += text;
  }
  return iso + "Z";
}

TINodeFacts ReadINodeFacts(TINode& inode)
{
  const TINodeRecord& r = inode.Rec;
  TINodeFacts facts;
  facts.Type = TypeName(r);
  facts.Size = inode.Size();
  facts.AllocatedBytes = static_cast<uint64_t>(r.i_blocks()) * 512;
  const TLargeINode large = inode.Large();
  facts.Access = Time(large.AccessTime(), large.Has(0x8C, 4));
  facts.Change = Time(large.ChangeTime(), large.Has(0x84, 4));
  facts.Modification = Time(large.ModificationTime(), large.Has(0x88, 4));
  if (const auto creation = large.CreationTime())
    facts.Creation = Time(*creation, large.Has(0x94, 4));
  if (r.i_dtime() != 0)
    facts.Deletion = static_cast<int32_t>(r.i_dtime());
  if (r.FileType() == S_IFCHR_TYPE || r.FileType() == S_IFBLK_TYPE) {
    const TDeviceNumber device = DeviceNumberOf(inode);
    facts.Major = device.Major;
    facts.Minor = device.Minor;
  }
  if (r.IsSymbolicLink())
    facts.Target = SymbolicLinkTarget(inode);

  // Tested before the map is considered: with inline data i_block holds bytes of the file, and a
  // walk would take them for block numbers.
  if (r.i_flags() & InlineDataFlag) {
    facts.Map = "inline data";
  } else if (!inode.HasDataBlocks()) {
    facts.Map = "none";
  } else {
    facts.Map = (r.i_flags() & EXT4_EXTENTS_FL) ? "extent tree" : "block map";
    TMapSummary summary(facts, static_cast<uint64_t>(inode.Volume.Geometry().BlockSize()));
    WalkFileMap(inode, summary);
    facts.Walked = true;
  }
  ReadAttributeNames(inode, facts);
  return facts;
}
