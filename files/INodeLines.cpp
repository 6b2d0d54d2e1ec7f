/*
 * Builds a list of labelled text lines about an inode, adding a line only when the record or the
 * volume has something to show for it. Times come from the larger record, the data line from the
 * inline flag or the inode's map, and the checksum line from the volume's features. The order of
 * the checks is the order of the output.
 */
#include "files/INodeLines.h"

#include "volume/LinuxPartition.h"
#include "files/ChecksumStates.h"
#include "files/ExtentMap.h"
#include "files/INode.h"
#include "files/InlineData.h"
#include "files/LargeINode.h"

namespace {

std::string Padded(const std::string& label)
{
  std::string text = label;
  // Pads short labels to 18 characters and would cut longer ones, so a new label has to fit that
  // width.
  text.resize(18, ' ');
  return text + ": ";
}

std::string Nanoseconds(const TINodeTime& t) { return std::to_string(t.Nanoseconds); }

// "3 extents, depth 2 (6 tree blocks)"
std::string ExtentSummary(const TExtentMap& map)
{
  TExtentCursor cursor = map.Cursor(nullptr);
  uint64_t count = 0, unwritten = 0;
  for (TExtent e; cursor.Next(e);) {
    ++count;
    unwritten += e.Unwritten;
  }
  // The text is put together after the loop because the extents, and the tree blocks read to reach
  // them, are counted by running the cursor to its end.
  std::string text = std::to_string(count) + (count == 1 ? " extent" : " extents");
  if (unwritten > 0)
    text += " (" + std::to_string(unwritten) + " unwritten)";
  text += ", depth " + std::to_string(cursor.RootHeader().Depth);
  if (cursor.BlocksRead() > 0)
    text += ", " + std::to_string(cursor.BlocksRead()) + (cursor.BlocksRead() == 1 ? " tree block" : " tree blocks");
  return text;
}

} // namespace

std::vector<TINodeLine> ExtendedINodeLines(TINode& inode)
{
  std::vector<TINodeLine> lines;
  auto add = [&](const char* name, const char* label, const std::string& value) {
    lines.push_back({name, Padded(label), value});
  };
  const TSuperblock& s = inode.Volume.Geometry().Superblock();
  const TLargeINode large(inode.Rec.Data(), inode.Volume.Geometry().InodeSize());
  if (large.ExtraSize() > 0) {
    std::string times = "access " + Nanoseconds(large.AccessTime()) + ", change " + Nanoseconds(large.ChangeTime()) +
                        ", modification " + Nanoseconds(large.ModificationTime());
    // A record without a creation time gets neither the birth line nor the birth part of the
    // nanoseconds, which is why that line is added last.
    if (auto birth = large.CreationTime()) {
      add("crtime", "birth time", std::to_string(birth->Seconds));
      times += ", birth " + Nanoseconds(*birth);
    }
    add("nanoseconds", "nanoseconds", times);
  }
  if (const uint64_t acl = large.FileAcl(s.Is64Bit()))
    add("fileacl", "attribute block", std::to_string(acl));
  // Inline data is tested first, so Map() is not called for such an inode. A map that is not an
  // extent map makes the cast null and gives no line.
  if (KeepsDataInline(inode))
    add("datamap", "data", "inline, " + std::to_string(InlineDataOf(inode).Capacity()) + " bytes in the inode");
  else if (auto* extents = dynamic_cast<TExtentMap*>(&inode.Map()))
    add("datamap", "data", ExtentSummary(*extents));
  // dir_nlink: past 65,000 subdirectories a directory's count stays at 1.
  if (inode.Rec.IsDirectory() && inode.Rec.i_links_count() == 1 && s.HasRoCompat(EXT4_FEATURE_RO_COMPAT_DIR_NLINK))
    add("manylinks", "links", "1 stands for more than the field holds (dir_nlink)");
  if (s.HasMetadataChecksums())
    add("checksums", "checksums", ChecksumSummary(ChecksumStatesOf(inode)));
  return lines;
}
