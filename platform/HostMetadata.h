#pragma once
// What a faithful copy gives host entries besides their bytes: owners,
// modes, times, extended attributes, links and device nodes. Every call
// acts on the entry at path itself: a symbolic link there is never followed.
// Failures set GetLastError()/LastErrno().
#include <cstdint>
#include <string>

struct THostTime
{
  int64_t Seconds = 0;
  uint32_t Nanoseconds = 0;
};

// Whether the user may give entries any owner and make device nodes.
bool HostIsRoot();

bool HostSetOwner(const std::string& path, uint32_t uid, uint32_t gid);
// The permission bits, set-id and sticky bits of mode, as they are (no umask);
// not for symbolic links (they have none).
bool HostSetMode(const std::string& path, uint32_t mode);
bool HostSetTimes(const std::string& path, THostTime access, THostTime modification);
bool HostSetAttribute(const std::string& path, const std::string& name, const std::string& value);

// The same for an open file, which may have no name yet.
bool HostSetOwner(int descriptor, uint32_t uid, uint32_t gid);
bool HostSetMode(int descriptor, uint32_t mode);
bool HostSetTimes(int descriptor, THostTime access, THostTime modification);
bool HostSetAttribute(int descriptor, const std::string& name, const std::string& value);

bool HostMakeSymbolicLink(const std::string& target, const std::string& path);
bool HostMakeHardLink(const std::string& existing, const std::string& path);
bool HostMakeFifo(const std::string& path);
// A character (true) or block device node.
bool HostMakeDevice(const std::string& path, bool character, uint32_t major, uint32_t minor);
// Removes the entry at path whatever it is but a folder (for a temporary name).
bool HostRemoveEntry(const std::string& path);
