#pragma once
// Writing the extended attributes of a new inode: in the record after its
// extra fields where they fit, the rest in one attribute block of its own.
#include <cstdint>
#include <string>
#include <vector>

class TINode;

// Name prefixes by index, as the on-disk entries keep them.
enum : uint8_t {
  EXT4_XATTR_INDEX_USER = 1,
  EXT4_XATTR_INDEX_POSIX_ACL_ACCESS = 2,
  EXT4_XATTR_INDEX_POSIX_ACL_DEFAULT = 3,
  EXT4_XATTR_INDEX_TRUSTED = 4,
  EXT4_XATTR_INDEX_SECURITY = 6,
};

struct TNewAttribute
{
  uint8_t Index = EXT4_XATTR_INDEX_USER;
  std::string Name; // without the prefix
  std::string Value;
};

// Gives the inode, which has no attributes yet, these. The record takes what
// fits after i_extra_isize (none on 128-byte records); the rest goes into one
// new block, sorted as the kernel looks them up there, hashed, and with its
// checksum on metadata_csum volumes. Raises EEngineError "Extended attributes
// of INode N do not fit in one block" (or the allocator's error) with the
// inode unchanged.
void WriteAttributes(TINode& inode, std::vector<TNewAttribute> attributes);
