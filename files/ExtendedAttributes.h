#pragma once
// An inode's extended attributes as the host names them: those in the inode
// body, then those of its attribute block (i_file_acl), values from an inode
// of their own (ea_inode) read whole. POSIX ACLs come in the host's form.
#include <cstdint>
#include <string>
#include <vector>

class TINode;

struct TExtendedAttribute
{
  std::string Name;  // with its prefix: "user.mime", "system.posix_acl_access"
  std::string Value; // bytes
};

// Name prefixes by their on-disk index (0: the name is stored whole).
const char* AttributePrefix(uint8_t index);

// Every attribute the inode holds, in the order stored, "system.data" (inline
// data) included. What cannot be read (an entry running out of its record or
// block, a block that is not an attribute block, an unknown prefix, a value
// inode that does not fit) is left out with a DebugWarning naming the inode.
std::vector<TExtendedAttribute> ExtendedAttributes(TINode& inode);

// An ACL value as ext4 stores it (version 1, short entries for the owner,
// group, mask and other) in the host's xattr form (version 2, every entry 8
// bytes); empty when it is not one.
std::string PosixAclFromDisk(const std::string& stored);
