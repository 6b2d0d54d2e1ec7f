/*
 * Finds the inode number behind a name in a directory, through the hash index or by scanning
 * records. An index answer is final, even when it says there is no such name; only an unusable
 * index leads on to the scan, after a warning.
 */
#include "files/EntryLookup.h"

#include "volume/DebugLog.h"
#include "files/EntryScan.h"
#include "files/HashedLookup.h"
#include "files/INode.h"

#include <string>

namespace {

// Keeps the inode of the first equal name and ends the scan there. Name is only a view, so the
// caller's text must outlive the scan.
class TFirstMatch : public IEntrySink
{
public:
  explicit TFirstMatch(std::string_view name) : Name(name) {}

  bool Take(std::string_view name, TINodeNo inode, uint8_t /*fileType*/) override
  {
    if (name != Name)
      return false;
    Found = inode;
    return true;
  }

  TINodeNo Found;

private:
  std::string_view Name;
};

} // namespace

TINodeNo FindEntry(TINode& dir, std::string_view name)
{
  // "." and ".." lie in front of the index, in the first block.
  if (name != "." && name != ".." && HasUsableIndex(dir)) {
    const TIndexedLookup indexed = LookUpInIndex(dir, name);
    if (indexed.Answer != TIndexedLookup::Unusable)
      return indexed.INode;
    DebugWarning("Directory inode " + std::to_string(dir.InodeNumber.Value()) + ": its hash index cannot be used (" +
                 indexed.Why + "); reading every block");
  }
  TFirstMatch match(name);
  bool skipped = false;
  ScanEntries(dir, match, skipped);
  return match.Found;
}
