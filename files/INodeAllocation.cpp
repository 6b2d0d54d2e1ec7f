#include "files/INodeAllocation.h"

#include "volume/DebugLog.h"
#include "volume/LinuxPartition.h"
#include "files/INode.h"

TINodeNo AllocateINode(TLinuxPartition& volume, TGroupNo& preference)
{
  for (;;) {
    const TINodeNo n = volume.Groups().TakeFreeINode(preference);
    // The bit is set now: a live inode stays in use and the search goes on.
    const TINode inode(volume, n);
    if (inode.Rec.i_links_count() == 0 || inode.Rec.i_dtime() != 0)
      return n;
    DebugWarning("INode " + std::to_string(n.Value()) + " is in use but was marked free; kept in use");
  }
}
