#include "transfer/HostFacts.h"

#include "volume/DebugLog.h"
#include "volume/EscapedText.h"
#include "volume/LinuxPartition.h"
#include "platform/ErrorCodes.h"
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

// target: a path or an open file's descriptor.
template <class T>
std::vector<std::string> PutOn(const TEntryFacts& facts, const T& target, const std::string& shown)
{
  std::vector<std::string> refused;
  const auto refuse = [&](const std::string& what) {
    refused.push_back(EscapedText(shown) + ": " + what + " not kept: " + ErrorText(GetLastError(), LastErrno()));
  };
  if (facts.Owner && !HostSetOwner(target, facts.Owner->first, facts.Owner->second))
    refuse("owner " + std::to_string(facts.Owner->first) + ":" + std::to_string(facts.Owner->second));
  for (const auto& [name, value] : facts.Attributes)
    if (!HostSetAttribute(target, name, value))
      refuse("attribute " + name);
  if (facts.Mode && !HostSetMode(target, *facts.Mode))
    refuse("mode");
  if (!HostSetTimes(target, facts.Access, facts.Modification))
    refuse("times");
  return refused;
}

} // namespace

THostFacts::THostFacts() : Root(HostIsRoot()) {}

TEntryFacts THostFacts::Of(TINode& inode) const
{
  const TLargeINode large(inode.Rec.Data(), inode.Volume.Geometry().InodeSize());
  const bool link = inode.Rec.IsSymbolicLink();
  TEntryFacts facts;
  if (Root)
    facts.Owner = {large.Uid(), large.Gid()};
  for (TExtendedAttribute& a : ExtendedAttributes(inode))
    if (Exported(a.Name, Root, link))
      facts.Attributes.emplace_back(std::move(a.Name), std::move(a.Value));
  if (!link) {
    uint32_t mode = inode.Rec.i_mode() & 07777;
    if (!Root)
      mode &= ~06000u; // set-id bits belong with the owner, which stays the user's
    facts.Mode = mode;
  }
  facts.Access = HostTime(large.AccessTime());
  facts.Modification = HostTime(large.ModificationTime());
  return facts;
}

std::vector<std::string> THostFacts::Put(const TEntryFacts& facts, const std::string& path)
{
  return PutOn(facts, path, path);
}

std::vector<std::string> THostFacts::Put(const TEntryFacts& facts, int descriptor, const std::string& shown)
{
  return PutOn(facts, descriptor, shown);
}

void THostFacts::Note(const std::vector<std::string>& refusals)
{
  // One line each in the log; the command sums them up in one closing line.
  for (const std::string& line : refusals)
    DebugLog(line, dlLow);
  RefusedCount += static_cast<int>(refusals.size());
}
