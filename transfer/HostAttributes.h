#pragma once
// A host file's extended attributes as a volume keeps them.
#include "files/AttributeWriter.h"

#include <string>
#include <vector>

class TPassedOver;

// The attributes of the host path (a link's own, never its target's):
// user.* always; trusted.* and security.* when privileged; POSIX ACLs in the
// on-disk form. Any other, and any that cannot be read, is counted in
// passed as "extended attribute".
std::vector<TNewAttribute> HostAttributes(const std::string& path, bool privileged, TPassedOver& passed);

// A POSIX ACL from the host's attribute form (version 2, 8 bytes an entry)
// into the volume's (version 1, the owner, group, mask and other entries
// without an id); false for a value that is not one.
bool DiskAclOfHost(const std::string& host, std::string& disk);
