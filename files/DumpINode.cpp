/*
 * Writes one inode record to the debug log at level dlHigh, one labelled line for each value.
 * Plain fields come straight from the record, the times and large block counts through the view
 * that Large() gives. After these the block map prints itself, and the extended lines close the
 * dump.
 */
#include "files/DumpINode.h"

#include "volume/DebugLog.h"
#include "volume/LinuxPartition.h"
#include "files/INodeLines.h"
#include "files/FileMap.h"
#include "files/LargeINode.h"
#include "files/INode.h"

#include <cstdio>

namespace {

// Upper-case hex, padded with zeros to at least digits places: Hex(0x1ED, 4) gives "01ED". A
// 32-bit value needs at most 8 digits, so with the widths used here the text fits its 16 bytes.
std::string Hex(uint32_t v, int digits)
{
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, v);
  return text;
}

// Reads the 32 bits as a signed number: 0xFFFFFFFF prints as -1.
std::string Signed(uint32_t v) { return std::to_string(static_cast<int32_t>(v)); }

} // namespace

void DumpINode(TINode& inode)
{
  // Tested first, so that no text is built and no map is walked for lines nobody wants.
  if (!DebugLogWants(dlHigh))
    return;
  const TINodeRecord& r = inode.Rec;
  DebugLog("INode mode        : " + Hex(r.i_mode(), 4), dlHigh);
  DebugLog("INode size        : " + Signed(r.i_size()), dlHigh);
  DebugLog("INode uid         : " + std::to_string(r.i_uid()), dlHigh);
  DebugLog("INode gid         : " + std::to_string(r.i_gid()), dlHigh);
  const TLargeINode large = inode.Large();
  DebugLog("access time       : " + std::to_string(large.AccessTime().Seconds), dlHigh);
  DebugLog("inode change time : " + std::to_string(large.ChangeTime().Seconds), dlHigh);
  DebugLog("modification time : " + std::to_string(large.ModificationTime().Seconds), dlHigh);
  DebugLog("deletion time     : " + Signed(r.i_dtime()), dlHigh);
  DebugLog("link count        : " + std::to_string(r.i_links_count()), dlHigh);
  const TSuperblock& s = inode.Volume.Geometry().Superblock();
  // huge_file counts in other units and beyond 32 bits; elsewhere this is i_blocks.
  const bool hugeFile = s.HasRoCompat(EXT4_FEATURE_RO_COMPAT_HUGE_FILE);
  DebugLog("blocks            : " +
             (hugeFile ? std::to_string(large.Sectors(true, inode.Volume.Geometry().BlockSize())) : Signed(r.i_blocks())),
           dlHigh);
  DebugLog("flags             : " + Hex(r.i_flags(), 8), dlHigh);
  inode.Map().Dump();
  for (const TINodeLine& line : ExtendedINodeLines(inode))
    if (line.Name != "datamap") // the map's own lines said it in full
      DebugLog(line.Label + line.Value, dlHigh);
}
