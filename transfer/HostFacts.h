#pragma once
// What an archive export gives each host entry besides its bytes: the
// inode's owner and group when the user may set them (root), its extended
// attributes (user.* and POSIX ACLs always, trusted.* and security.* as root),
// its mode (set-id bits only with the owner kept) and its access and
// modification times with nanoseconds, in that order (a chown clears set-id
// bits, a write of attributes would change the times).
#include <string>

class TINode;

class THostFacts
{
public:
  THostFacts();

  // Onto the entry at path, never through a symbolic link there. What the
  // host refuses is logged with the reason and counted; nothing is raised.
  void Keep(TINode& inode, const std::string& path);

  bool KeepsOwners() const { return Root; }
  // Owners, attributes, modes and times the host refused.
  int Refused() const { return RefusedCount; }

private:
  void Refuse(const std::string& path, const std::string& what);
  const bool Root;
  int RefusedCount = 0;
};
