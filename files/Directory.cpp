/*
 * Reads a directory's entries into a caller's list: ReadEntries empties it, then ScanEntries feeds
 * a sink that appends to it.
 */
#include "files/Directory.h"

#include "files/EntryScan.h"
#include "files/INode.h"

namespace {

class TListSink : public IEntrySink
{
public:
  explicit TListSink(TEntryList& list) : List(list) {}

  bool Take(std::string_view name, TINodeNo inode, uint8_t fileType) override
  {
    List.push_back({std::string(name), inode, fileType});
    // False lets the scan go on, as the list takes every entry.
    return false;
  }

private:
  TEntryList& List;
};

} // namespace

TDirectory::TDirectory(TLinuxPartition& volume, TINode& dirINode) : DirINode(dirINode), Rec(dirINode.Rec), Volume(volume)
{
}

void TDirectory::ReadEntries(TEntryList& list)
{
  list.clear();
  TListSink sink(list);
  ScanEntries(DirINode, sink, Damaged);
}
