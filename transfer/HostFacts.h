#pragma once
// What an archive export gives each host entry besides its bytes: the
// inode's owner and group when the user may set them (root), its extended
// attributes (user.* and POSIX ACLs always, trusted.* and security.* as root),
// its mode (set-id bits only with the owner kept) and its access and
// modification times with nanoseconds, in that order (a chown clears set-id
// bits, a write of attributes would change the times).
//
// They are read from the inode on the thread that reads the volume (Of) and
// may be put on the host entry by another (Put); what the host refuses comes
// back as lines for the reading thread to log and count (Note).
#include "platform/HostMetadata.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

class TINode;

struct TEntryFacts
{
  std::optional<std::pair<uint32_t, uint32_t>> Owner; // uid, gid: only when kept
  std::vector<std::pair<std::string, std::string>> Attributes;
  std::optional<uint32_t> Mode; // none for a symbolic link
  THostTime Access, Modification;
};

class THostFacts
{
public:
  THostFacts();

  // What of the inode goes to the host.
  TEntryFacts Of(TINode& inode) const;
  // Onto the entry at path, never through a symbolic link there, or onto an
  // open file (shown is its name in the lines). Returns a line for each
  // thing the host refused, with the reason; nothing is raised.
  static std::vector<std::string> Put(const TEntryFacts& facts, const std::string& path);
  static std::vector<std::string> Put(const TEntryFacts& facts, int descriptor, const std::string& shown);
  // Logs and counts what Put returned.
  void Note(const std::vector<std::string>& refusals);

  // Of, Put and Note at once.
  void Keep(TINode& inode, const std::string& path) { Note(Put(Of(inode), path)); }

  bool KeepsOwners() const { return Root; }
  // Owners, attributes, modes and times the host refused.
  int Refused() const { return RefusedCount; }

private:
  const bool Root;
  int RefusedCount = 0;
};
