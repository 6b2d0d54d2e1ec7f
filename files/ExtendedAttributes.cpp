/*
 * Collects an inode's extended attributes into one list and converts stored ACLs to the host's
 * form. Attributes in the inode body come first, then those of the attribute block; both pass
 * through Add, which puts the prefix on, fetches a value kept in another inode and converts ACLs.
 * An unreadable value costs a warning and that one attribute, while an entry running past the
 * block ends the reading of that block.
 */
#include "files/ExtendedAttributes.h"

#include "volume/Block.h"
#include "volume/DebugLog.h"
#include "volume/LittleEndian.h"
#include "files/FileData.h"
#include "files/INode.h"
#include "files/INodeAttributes.h"
#include "files/LargeINode.h"

#include <algorithm>

namespace {

constexpr int BlockHeader = 32;
constexpr int EntryHeader = 16;
// The host takes no value larger (XATTR_SIZE_MAX).
constexpr uint32_t LargestValue = 65536;

void Warn(const TINode& inode, const std::string& why)
{
  DebugWarning("INode " + std::to_string(inode.InodeNumber.Value()) + ": extended attributes: " + why);
}

class TValueSink : public TDataSink
{
public:
  void Write(const uint8_t* data, size_t count) override { Bytes.append(reinterpret_cast<const char*>(data), count); }
  std::string Bytes;
};

// A value kept in an inode of its own: that inode says it holds one.
bool ReadValueInode(TINode& owner, uint32_t number, uint32_t size, std::string& value)
{
  // Number and size come from the disk, so both are checked before the inode is opened.
  if (size > LargestValue || number == 0 || number > owner.Volume.Geometry().Superblock().s_inodes_count())
    return false;
  TINode holder(owner.Volume, TINodeNo(number));
  if (!(holder.Rec.i_flags() & EXT4_EA_INODE_FL) || holder.Size() < size)
    return false;
  TValueSink sink;
  ReadINodeData(holder, sink);
  // The size in the record is only a claim: reading may deliver fewer bytes, so they are counted
  // again. Bytes beyond size are dropped below.
  if (sink.Bytes.size() < size)
    return false;
  value = sink.Bytes.substr(0, size);
  return true;
}

// One entry's name and value into the list, or a warning.
void Add(TINode& inode, uint8_t index, const std::string& name, const uint8_t* value, uint32_t size, uint32_t valueInode,
         std::vector<TExtendedAttribute>& list)
{
  const char* prefix = AttributePrefix(index);
  if (!prefix) {
    Warn(inode, "unknown name index " + std::to_string(index) + " of \"" + name + "\"");
    return;
  }
  TExtendedAttribute a{prefix + name, {}};
  // The value comes from another inode or from the bytes at value; with neither it stays empty.
  if (valueInode != 0) {
    if (!ReadValueInode(inode, valueInode, size, a.Value)) {
      Warn(inode, "the value of \"" + a.Name + "\" in inode " + std::to_string(valueInode) + " cannot be read");
      return;
    }
  } else if (value) {
    a.Value.assign(reinterpret_cast<const char*>(value), size);
  }
  // Indexes 2 and 3 are the two POSIX ACLs. A converted ACL has at least its 4-byte header, so an
  // empty result can only mean failure.
  if (index == 2 || index == 3) {
    const std::string acl = PosixAclFromDisk(a.Value);
    if (acl.empty()) {
      Warn(inode, "\"" + a.Name + "\" is no ACL");
      return;
    }
    a.Value = acl;
  }
  list.push_back(std::move(a));
}

void ReadBlockAttributes(TINode& inode, std::vector<TExtendedAttribute>& list)
{
  TLinuxPartition& volume = inode.Volume;
  const TLargeINode large(inode.Rec.Data(), volume.Geometry().InodeSize());
  const TBlockNo number(large.FileAcl(volume.Geometry().Superblock().Is64Bit()));
  if (number == 0)
    return;
  // Blocks count from 0, so a number equal to the count is already outside.
  if (number >= volume.Geometry().Superblock().BlocksCount()) {
    Warn(inode, "block " + std::to_string(number.Value()) + " lies outside the volume");
    return;
  }
  TBlock block(volume, number);
  const uint8_t* data = block.Data();
  const int size = block.Size();
  // The header holds the magic at 0 and the number of blocks at 8; only a set of exactly one block
  // is read.
  if (Get32(data) != EXT4_XATTR_MAGIC || Get32(data + 8) != 1) {
    Warn(inode, "block " + std::to_string(number.Value()) + " is no attribute block");
    return;
  }
  // Four zero bytes end the list, as does having fewer than four left in the block.
  for (int at = BlockHeader; at + 4 <= size && Get32(data + at) != 0;) {
    const uint8_t* entry = data + at;
    const int nameLength = entry[0];
    if (at + EntryHeader + nameLength > size) {
      Warn(inode, "an entry of block " + std::to_string(number.Value()) + " runs past it");
      return;
    }
    const uint32_t valueOffset = Get16(entry + 2);
    const uint32_t valueInode = Get32(entry + 4);
    const uint32_t valueSize = Get32(entry + 8);
    std::string name(reinterpret_cast<const char*>(entry + EntryHeader), static_cast<size_t>(nameLength));
    // Value offsets count from the start of the block. Testing valueSize alone first keeps the sum
    // from wrapping in 32 bits. In a 4096-byte block, offset 4000 with size 100 reaches 4100 and
    // is refused. A value in its own inode skips the test, as the offset is not used for it.
    if (valueInode == 0 && (valueSize > static_cast<uint32_t>(size) || valueOffset + valueSize > static_cast<uint32_t>(size)))
      Warn(inode, "the value of \"" + name + "\" runs past block " + std::to_string(number.Value()));
    else
      Add(inode, entry[1], name, data + valueOffset, valueSize, valueInode, list);
    // Entries are padded to a multiple of 4: a name of 4 bytes takes 20 in all, one of 5 takes 24.
    at += (EntryHeader + nameLength + 3) & ~3;
  }
}

} // namespace

// Null means an unknown index, which differs from the empty prefix of index 0: callers must test
// for null before joining it to a name.
const char* AttributePrefix(uint8_t index)
{
  switch (index) {
  case 0: return "";
  case 1: return "user.";
  case 2: return "system.posix_acl_access";
  case 3: return "system.posix_acl_default";
  case 4: return "trusted.";
  case 6: return "security.";
  case 7: return "system.";
  case 8: return "system.richacl";
  default: return nullptr;
  }
}

std::vector<TExtendedAttribute> ExtendedAttributes(TINode& inode)
{
  std::vector<TExtendedAttribute> list;
  std::string problem;
  for (const TInodeAttribute& a : InodeBodyAttributes(inode.Rec.Data(), inode.Volume.Geometry().InodeSize(), &problem))
    Add(inode, a.Index, a.Name, a.Value, a.ValueSize, a.ValueInode, list);
  // A problem in the inode body does not keep the attribute block from being read.
  if (!problem.empty())
    Warn(inode, problem);
  ReadBlockAttributes(inode, list);
  return list;
}

// Rebuilds the ACL entry by entry, as sizes differ between the forms. Owner, one named user,
// group, mask and other take 4 + 4 + 8 + 4 + 4 + 4 = 28 bytes on disk and 4 + 5 * 8 = 44 in the
// result. One bad entry rejects the whole ACL, so a partial one is never returned.
std::string PosixAclFromDisk(const std::string& stored)
{
  // Tags whose entries carry no id on disk.
  constexpr uint16_t UserObj = 0x01, GroupObj = 0x04, Mask = 0x10, Other = 0x20, User = 0x02, Group = 0x08;
  const auto* p = reinterpret_cast<const uint8_t*>(stored.data());
  const size_t size = stored.size();
  if (size < 4 || Get32(p) != 1)
    return {};
  std::string acl(4, '\0');
  Put32(reinterpret_cast<uint8_t*>(acl.data()), 2);
  for (size_t at = 4; at < size;) {
    if (at + 4 > size)
      return {};
    const uint16_t tag = Get16(p + at);
    // The id given to entries that store none.
    uint32_t id = 0xFFFFFFFF;
    if (tag == User || tag == Group) {
      if (at + 8 > size)
        return {};
      id = Get32(p + at + 4);
    } else if (tag != UserObj && tag != GroupObj && tag != Mask && tag != Other) {
      return {};
    }
    uint8_t entry[8];
    Put16(entry, tag);
    Put16(entry + 2, Get16(p + at + 2));
    Put32(entry + 4, id);
    acl.append(reinterpret_cast<const char*>(entry), sizeof entry);
    // Advances by the size on disk, not by the 8 bytes just written.
    at += (tag == User || tag == Group) ? 8 : 4;
  }
  return acl;
}
