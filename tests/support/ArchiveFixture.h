#pragma once
// One small volume holding every kind of thing a faithful copy must keep:
// sparse files (holes at start, middle and end; one past 4 GiB), three hard
// links to one file, fast and slow symbolic links (one at /etc/passwd, one at
// ../../outside), a fifo, a socket, a character and a block device, set-id
// and sticky modes, owners 1234:5678, times in 1970, past 2038 and with
// nanoseconds, user.*, trusted.* and security.* attributes in the inode and in
// an attribute block, and POSIX ACLs. Made by mke2fs -d from a host tree, then
// debugfs for what a user cannot make on the host (devices, owners, times
// past 2038, attributes): the same steps with or without root.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct TArchiveFixture
{
  std::string Image; // read-only: copy it to change it
};

// Built once per process (raises std::runtime_error when a tool fails).
const TArchiveFixture& ArchiveFixture();

namespace ArchivePaths {
constexpr const char* Sparse = "sparse";       // 1 MiB: 8 KiB at 64 KiB and at 512 KiB
constexpr const char* Huge = "huge";           // 5 GiB + 5, data across the 4 GiB line and at the end
constexpr const char* Linked[] = {"hard/one", "hard/two", "deep/three"}; // one inode
constexpr const char* FastLink = "links/fast";       // "../sparse"
constexpr const char* SlowLink = "links/slow";       // 100 bytes of "s/": a block
constexpr const char* PasswdLink = "links/passwd";   // "/etc/passwd"
constexpr const char* OutsideLink = "links/outside"; // "../../outside"
constexpr const char* Fifo = "special/fifo";
constexpr const char* Socket = "special/socket";
constexpr const char* CharDevice = "special/null";   // c 1 3
constexpr const char* BlockDevice = "special/loop";  // b 7 0
constexpr const char* SetUid = "modes/setuid";       // 04755, owned 1234:5678
constexpr const char* Private = "modes/private";     // 0600
constexpr const char* SetGidFolder = "modes/setgid"; // 02750
constexpr const char* Sticky = "modes/sticky";       // 01777
constexpr const char* Secret = "modes/secret";       // 0700
constexpr const char* Owned = "owned";               // folder 1234:5678 holding "file" 1234:5678
constexpr const char* Old = "times/1970";            // mtime 86400
constexpr const char* Late = "times/2040";           // mtime 2208988800 (epoch bits)
constexpr const char* Fine = "times/ns";             // mtime 1234567890.123456789
constexpr const char* Attributes = "attrs";          // user.mime, user.big (block), trusted.note, security.label
constexpr const char* Acl = "acl";                   // access ACL; folder "acldir" has a default one
constexpr const char* AclFolder = "acldir";
} // namespace ArchivePaths

// An attribute the fixture set, the value as the host gives it back.
struct TArchiveAttribute
{
  std::string Path;
  std::string Name;
  std::string Value;
};
const std::vector<TArchiveAttribute>& ArchiveAttributes();

// debugfs's view of one inode of an image: the oracle exports are held to.
struct TDebugfsFacts
{
  std::string Type; // "regular", "directory", "symlink", "FIFO", "character special", ...
  uint32_t Mode = 0; // permission bits with set-id and sticky
  uint32_t Uid = 0, Gid = 0;
  uint64_t Size = 0;
  uint32_t Links = 0;
  int64_t MtimeSeconds = 0, AtimeSeconds = 0;
  uint32_t MtimeNanoseconds = 0, AtimeNanoseconds = 0;
  uint32_t Major = 0, Minor = 0; // devices
};
TDebugfsFacts DebugfsFacts(const std::string& image, const std::string& path);

// Every path of the volume below root (relative, "" for root itself; no
// lost+found), as `debugfs rdump`-free listing: from debugfs ls -p, recursively.
std::vector<std::string> DebugfsPaths(const std::string& image);
