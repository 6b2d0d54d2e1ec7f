#pragma once
// Names from a volume become host file names only when they cannot lead a
// write anywhere but into the chosen folder.
#include "volume/Numbers.h"

#include <cstdint>
#include <string>

// Not empty, not "." or "..", no "/" and no zero byte.
bool IsSafeHostName(const std::string& name);

// IsSafeHostName for the entry (name, inode n) of an export; an unsafe name is
// logged as not exported.
bool ExportableName(const std::string& name, TINodeNo n);

// folder + "/" + name.
std::string HostChildPath(const std::string& folder, const std::string& name);

// The part of a host path after its last "/" (trailing slashes dropped first).
std::string HostBaseName(const std::string& path);

// The folder a host path names an entry of: what comes before its last "/"
// ("/" for an entry of the root, "." for a bare name).
std::string HostFolderOf(const std::string& path);

// A free-looking name for a temporary entry beside target, in its folder
// (".name.NNNNNN.part"): the caller creates it exclusively and tries again on EEXIST.
std::string TemporaryNameBeside(const std::string& target);
