#include "files/DumpINode.h"

#include "engine/DebugLog.h"
#include "files/INodeRecord.h"

#include <cstdio>

namespace {

std::string Hex(uint32_t v, int digits)
{
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, v);
  return text;
}

std::string Signed(uint32_t v) { return std::to_string(static_cast<int32_t>(v)); }

} // namespace

void DumpINode(const TINodeRecord& r)
{
  if (!DebugLogWants(dlHigh))
    return;
  std::string direct;
  for (int i = 0; i < EXT2_NDIR_BLOCKS; ++i)
    direct += Signed(r.i_block(i)) + " ";
  DebugLog("INode mode        : " + Hex(r.i_mode(), 4), dlHigh);
  DebugLog("INode size        : " + Signed(r.i_size()), dlHigh);
  DebugLog("INode uid         : " + std::to_string(r.i_uid()), dlHigh);
  DebugLog("INode gid         : " + std::to_string(r.i_gid()), dlHigh);
  DebugLog("access time       : " + Signed(r.i_atime()), dlHigh);
  DebugLog("creation time     : " + Signed(r.i_ctime()), dlHigh);
  DebugLog("modification time : " + Signed(r.i_mtime()), dlHigh);
  DebugLog("delection time    : " + Signed(r.i_dtime()), dlHigh);
  DebugLog("link count        : " + std::to_string(r.i_links_count()), dlHigh);
  DebugLog("blocks            : " + Signed(r.i_blocks()), dlHigh);
  DebugLog("flags             : " + Hex(r.i_flags(), 8), dlHigh);
  DebugLog("direct blocks     : " + direct, dlHigh);
  DebugLog("indirect          : " + Signed(r.i_block(EXT2_IND_BLOCK)), dlHigh);
  DebugLog("double indirect   : " + Signed(r.i_block(EXT2_DIND_BLOCK)), dlHigh);
  DebugLog("tripple indirect  : " + Signed(r.i_block(EXT2_TIND_BLOCK)), dlHigh);
}
