#include "transfer/HostFacts.h"

#include "engine/DebugLog.h"
#include "engine/EscapedText.h"
#include "engine/LinuxPartition.h"
#include "engine/platform/ErrorCodes.h"
#include "engine/platform/HostMetadata.h"
#include "files/ExtendedAttributes.h"
#include "files/INode.h"
#include "files/LargeINode.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Which of the inode's attributes go to the host: "system.data" and the like
// are the volume's own.
bool Exported(const std::string& name, bool root, bool link)
{
  if (StartsWith(name, "system.posix_acl_"))
    return !link;
  if (StartsWith(name, "user."))
    return !link; // the host keeps user attributes on files and folders only
  return root && (StartsWith(name, "trusted.") || StartsWith(name, "security."));
}

THostTime HostTime(const TINodeTime& t) { return {t.Seconds, t.Nanoseconds}; }

} // namespace

THostFacts::THostFacts() : Root(HostIsRoot()) {}

void THostFacts::Refuse(const std::string& path, const std::string& what)
{
  ++RefusedCount;
  // One line each in the log; the command sums them up in one closing line.
  DebugLog(EscapedText(path) + ": " + what + " not kept: " + ErrorText(GetLastError(), LastErrno()), dlLow);
}

void THostFacts::Keep(TINode& inode, const std::string& path)
{
  const TLargeINode large(inode.Rec.Data(), inode.Volume.InodeSize());
  const bool link = inode.Rec.IsSymbolicLink();
  if (Root && !HostSetOwner(path, large.Uid(), large.Gid()))
    Refuse(path, "owner " + std::to_string(large.Uid()) + ":" + std::to_string(large.Gid()));
  for (const TExtendedAttribute& a : ExtendedAttributes(inode))
    if (Exported(a.Name, Root, link) && !HostSetAttribute(path, a.Name, a.Value))
      Refuse(path, "attribute " + a.Name);
  if (!link) {
    uint32_t mode = inode.Rec.i_mode() & 07777;
    if (!Root)
      mode &= ~06000u; // set-id bits belong with the owner, which stays the user's
    if (!HostSetMode(path, mode))
      Refuse(path, "mode");
  }
  if (!HostSetTimes(path, HostTime(large.AccessTime()), HostTime(large.ModificationTime())))
    Refuse(path, "times");
}
