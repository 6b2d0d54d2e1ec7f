/*
 * Reads a host path's extended attributes and maps each name prefix to a volume index plus the
 * rest of the name. ACL values go through DiskAclOfHost; other values are kept byte for byte. One
 * attribute that can't be kept is counted and the rest go on.
 */
#include "transfer/HostAttributes.h"

#include "volume/LittleEndian.h"
#include "transfer/PassedOver.h"

#include <cerrno>
#include <sys/xattr.h>

namespace {

constexpr uint16_t AclUser = 0x02;
constexpr uint16_t AclGroup = 0x08;

// The whole list or value of a call that says how long it is when asked
// with no buffer; empty with false when the host refuses.
template <typename TCall> bool ReadSized(TCall call, std::string& out)
{
  // The size and the content come from two calls, so the value may change between them; four tries
  // bound the loop.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0)
      return false;
    out.resize(static_cast<size_t>(size));
    const ssize_t got = call(out.data(), out.size());
    if (got >= 0) {
      // It may have shrunk since the size was asked.
      out.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) // grown in between: ask again
      return false;
  }
  return false;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

} // namespace

// Entries shrink from 8 bytes to 4 unless they name a user or group. A 36-byte value with four
// entries, one of them a named user, becomes 4 + 3 * 4 + 8 = 24 bytes. On false, disk is
// unchanged.
bool DiskAclOfHost(const std::string& host, std::string& disk)
{
  const auto* bytes = reinterpret_cast<const uint8_t*>(host.data());
  if (host.size() < 4 || (host.size() - 4) % 8 != 0 || Get32(bytes) != 2)
    return false;
  // The length is given because the header contains zero bytes.
  disk.assign("\x01\0\0\0", 4);
  for (size_t at = 4; at < host.size(); at += 8) {
    const uint16_t tag = Get16(bytes + at);
    disk.append(host, at, 4); // tag and permissions
    if (tag == AclUser || tag == AclGroup)
      disk.append(host, at + 4, 4);
  }
  return true;
}

std::vector<TNewAttribute> HostAttributes(const std::string& path, bool privileged, TPassedOver& passed)
{
  std::vector<TNewAttribute> attributes;
  std::string names;
  if (!ReadSized([&](char* b, size_t n) { return ::llistxattr(path.c_str(), b, n); }, names))
    return attributes; // a host without attributes has none to keep
  for (size_t at = 0; at < names.size();) {
    // Names are separated by zero bytes: for "user.a" at 0 the next begins at 7.
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (name.empty())
      continue;
    TNewAttribute a;
    bool acl = false;
    if (StartsWith(name, "user.")) {
      a.Index = EXT4_XATTR_INDEX_USER, a.Name = name.substr(5);
    } else if (privileged && StartsWith(name, "trusted.")) {
      a.Index = EXT4_XATTR_INDEX_TRUSTED, a.Name = name.substr(8);
    } else if (privileged && StartsWith(name, "security.")) {
      a.Index = EXT4_XATTR_INDEX_SECURITY, a.Name = name.substr(9);
    } else if (name == "system.posix_acl_access" || name == "system.posix_acl_default") {
      a.Index = name == "system.posix_acl_access" ? EXT4_XATTR_INDEX_POSIX_ACL_ACCESS : EXT4_XATTR_INDEX_POSIX_ACL_DEFAULT;
      acl = true;
    } else {
      passed.Add("extended attribute");
      continue;
    }
    std::string value;
    const bool read =
      ReadSized([&](char* b, size_t n) { return ::lgetxattr(path.c_str(), name.c_str(), b, n); }, value);
    // The volume's name length is one byte, so 255 is the longest, counted without the prefix.
    if (!read || a.Name.size() > 255 || (acl && !DiskAclOfHost(value, a.Value))) {
      passed.Add("extended attribute");
      continue;
    }
    if (!acl)
      a.Value = std::move(value);
    attributes.push_back(std::move(a));
  }
  return attributes;
}
