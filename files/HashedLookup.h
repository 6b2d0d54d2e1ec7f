#pragma once
// Finding one name through a directory's hashed index: the root (dx_root)
// and interior nodes (dx_node) lead by the name's hash to the one leaf block
// that holds it, with the leaves after it whose hashes continue the same
// value. The index is checked on the way (header fields, limits, sorted
// hashes within their parent's range, block numbers inside the directory,
// checksums; the leaf's entries against the range that leads to it when the
// name is not found): an index that fails is unusable, and the caller reads
// every block instead.
#include "volume/Numbers.h"

#include <string>
#include <string_view>

class TINode;

// Whether dir's lookups may use its index: an indexed directory on a
// dir_index volume whose names hash as stored (not casefolded, not
// encrypted), kept in blocks.
bool HasUsableIndex(const TINode& dir);

struct TIndexedLookup
{
  enum TAnswer { Found, Absent, Unusable };
  TAnswer Answer = Unusable;
  TINodeNo INode; // when Found
  std::string Why;    // when Unusable
};

TIndexedLookup LookUpInIndex(TINode& dir, std::string_view name);
