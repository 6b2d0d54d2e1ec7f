/*
 * Sets owners, modes, times and extended attributes on host entries, by path or by open
 * descriptor, and makes or removes links, FIFOs and device nodes. Apart from HostIsRoot, each
 * function makes one system call and passes its result through Done, so failures look alike:
 * false, with errno kept as the last error.
 */
#include "platform/HostMetadata.h"

#include "platform/ErrorCodes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

bool Done(int result)
{
  if (result == 0)
    return true;
  // Read errno before anything else runs, since a later library call may overwrite it.
  SetLastErrno(errno);
  return false;
}

struct THostTimes
{
  THostTimes(THostTime access, THostTime modification)
    : Times{{static_cast<time_t>(access.Seconds), static_cast<long>(access.Nanoseconds)},
            {static_cast<time_t>(modification.Seconds), static_cast<long>(modification.Nanoseconds)}}
  {
  }
  // The order utimensat and futimens expect: access time first, then modification time.
  timespec Times[2];
};

} // namespace

bool HostIsRoot() { return ::geteuid() == 0; }

// Changing the owner can clear the set-id bits, so a caller that wants them sets the mode
// afterwards.
bool HostSetOwner(const std::string& path, uint32_t uid, uint32_t gid)
{
  return Done(::lchown(path.c_str(), uid, gid));
}

bool HostSetMode(const std::string& path, uint32_t mode)
{
  // The mask drops the file type bits: 0100755 becomes 0755.
  return Done(::fchmodat(AT_FDCWD, path.c_str(), static_cast<mode_t>(mode & 07777), 0));
}

bool HostSetTimes(const std::string& path, THostTime access, THostTime modification)
{
  // The temporary THostTimes lives until the call has returned, so its array stays valid.
  return Done(::utimensat(AT_FDCWD, path.c_str(), THostTimes(access, modification).Times, AT_SYMLINK_NOFOLLOW));
}

bool HostSetAttribute(const std::string& path, const std::string& name, const std::string& value)
{
  // The size is passed along, so value may hold zero bytes; flags 0 creates or replaces the
  // attribute.
  return Done(::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0));
}

bool HostSetOwner(int descriptor, uint32_t uid, uint32_t gid) { return Done(::fchown(descriptor, uid, gid)); }

bool HostSetMode(int descriptor, uint32_t mode)
{
  return Done(::fchmod(descriptor, static_cast<mode_t>(mode & 07777)));
}

bool HostSetTimes(int descriptor, THostTime access, THostTime modification)
{
  return Done(::futimens(descriptor, THostTimes(access, modification).Times));
}

bool HostSetAttribute(int descriptor, const std::string& name, const std::string& value)
{
  return Done(::fsetxattr(descriptor, name.c_str(), value.data(), value.size(), 0));
}

bool HostMakeSymbolicLink(const std::string& target, const std::string& path)
{
  return Done(::symlink(target.c_str(), path.c_str()));
}

bool HostMakeHardLink(const std::string& existing, const std::string& path)
{
  // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself.
  return Done(::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, path.c_str(), 0));
}

bool HostMakeFifo(const std::string& path) { return Done(::mkfifo(path.c_str(), 0600)); }

bool HostMakeDevice(const std::string& path, bool character, uint32_t major, uint32_t minor)
{
  const mode_t type = character ? S_IFCHR : S_IFBLK;
  return Done(::mknod(path.c_str(), type | 0600, ::makedev(major, minor)));
}

bool HostRemoveEntry(const std::string& path) { return Done(::unlink(path.c_str())); }
