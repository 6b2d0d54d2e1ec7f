#pragma once
// The inode's i_flags by name, for the properties and the inode dump.
#include <cstdint>
#include <string>

// "extents, huge file"; bits without a name as "0x4000000"; "" for none.
std::string INodeFlagNames(uint32_t flags);
