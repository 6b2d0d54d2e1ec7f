/*
 * Holds one descriptor together with a byte offset of its own, and moves data with pread and
 * pwrite, so the kernel's file position plays no part. Open, OpenHostFile and CreateUnnamedIn
 * first close what was open, then pass a good descriptor to Adopt, which sets all the fields and
 * starts at offset 0. Open asks the device table for the path and turns to the broker when rights
 * are lacking. Read and Write share one transfer loop, which advances the offset by what was
 * really moved.
 */
#include "platform/FileHandle.h"

#include "platform/DeviceTable.h"
#include "platform/ErrorCodes.h"
#include "platform/UnnamedFiles.h"
#include "platform/WriteFaultHook.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

TFileHandle::~TFileHandle() { Close(); }

// Fd is already -1 from its initializer, so the Close inside the assignment has nothing to close.
TFileHandle::TFileHandle(TFileHandle&& other) noexcept { *this = std::move(other); }

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept
{
  // Moving a handle onto itself would otherwise close its own descriptor.
  if (this != &other) {
    Close();
    // The source is left at -1, so only one of the two handles closes the descriptor.
    Fd = std::exchange(other.Fd, -1);
    Offset = other.Offset;
    OpenedName = std::move(other.OpenedName);
    OpenedPath = std::move(other.OpenedPath);
    StandIn = other.StandIn;
    Updating = other.Updating;
  }
  return *this;
}

bool TFileHandle::Open(const std::string& name, TAccess access, TShare share, TDisposition disposition)
{
  Close();
  uint32_t error = 0;
  auto target = TDeviceTable::Instance().Resolve(name, &error);
  // The broker is reached from here only if the table's code is ERROR_ACCESS_DENIED; another code
  // is simply passed on.
  if (!target)
    return OpenThroughBroker(name, access, error);
  int flags = O_CLOEXEC;
  switch (access) {
  case TAccess::Read: flags |= O_RDONLY; break;
  case TAccess::ReadWrite: flags |= O_RDWR; break;
  case TAccess::Write: flags |= O_WRONLY; break;
  }
  // OpenExisting adds no flag, so a missing file fails with ENOENT.
  if (disposition == TDisposition::CreateAlways)
    flags |= O_CREAT | O_TRUNC;
  else if (disposition == TDisposition::CreateNew)
    flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
  int fd = ::open(target->HostPath.c_str(), flags, disposition == TDisposition::CreateNew ? 0600 : 0666);
  if (fd < 0) {
    // Saved at once, since the broker calls below may change errno.
    const int reason = errno;
    const IDeviceBroker* broker = TDeviceTable::Instance().Broker();
    // EROFS maps to the same platform code as these two but is not sent to the broker, which is
    // why errno is tested here and not the code.
    if ((reason == EACCES || reason == EPERM) && disposition == TDisposition::OpenExisting && broker &&
        broker->Handles(name))
      return OpenThroughBroker(name, access, ERROR_ACCESS_DENIED);
    SetLastErrno(reason);
    return false;
  }
  // open itself refuses to write to a directory (EISDIR), but lets one be
  // read; a host file created for writing so costs no extra call.
  struct stat st {};
  if (access == TAccess::Read && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastErrno(EISDIR);
    return false;
  }
  // A volume opened for writing keeps its bitmaps and counts in memory: a
  // second writer (another window, the command line) would undo its changes.
  // As with a share mode that lets others only read, it is refused.
  if (access != TAccess::Read && share != TShare::ReadWrite && disposition == TDisposition::OpenExisting &&
      ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    // Only a lock held elsewhere ends here; when flock fails for another reason, the open goes on.
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  // The last argument marks an existing file opened for both reading and writing; only such a
  // handle asks DeviceWriteGoesThrough before it writes.
  Adopt(fd, name, target->HostPath, target->StandIn,
        access == TAccess::ReadWrite && disposition == TDisposition::OpenExisting);
  return true;
}

bool TFileHandle::OpenHostFile(const std::string& path)
{
  Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastErrno(EISDIR);
    return false;
  }
  // When open failed, the fd test above skipped fstat, so errno is still the one open set.
  if (fd < 0) {
    SetLastErrno(errno);
    return false;
  }
  Adopt(fd, path, path, false, false);
  return true;
}

// Does not close an earlier descriptor: callers call Close first or start from a new handle.
void TFileHandle::Adopt(int fd, const std::string& name, const std::string& path, bool standIn, bool updating)
{
  Fd = fd;
  Offset = 0;
  OpenedName = name;
  OpenedPath = path;
  StandIn = standIn;
  Updating = updating;
}

bool TFileHandle::CreateUnnamedIn(const std::string& folder, uint32_t mode)
{
  Close();
  // The name is given through /proc/self/fd: without /proc there is no way to.
  static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
  // The /proc check is made once per process, UnnamedFilesRefused at each call. The errno is the
  // one open gives where a filesystem lacks O_TMPFILE.
  if (!linkable || UnnamedFilesRefused()) {
    SetLastErrno(EOPNOTSUPP);
    return false;
  }
  // O_EXCL is left out on purpose: with O_TMPFILE it would forbid giving the file a name later.
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode & 0777));
  if (fd < 0) {
    SetLastErrno(errno);
    return false;
  }
  Adopt(fd, folder, folder, false, false);
  return true;
}

bool TFileHandle::LinkAs(const std::string& path)
{
  // The entry in /proc/self/fd is itself a symbolic link, so AT_SYMLINK_FOLLOW is needed to link
  // the open file and not that entry. Name and HostPath still give the folder afterwards.
  const std::string self = "/proc/self/fd/" + std::to_string(Fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return true;
  SetLastErrno(errno);
  return false;
}

bool TFileHandle::OpenThroughBroker(const std::string& name, TAccess access, uint32_t refusal)
{
  IDeviceBroker* broker = TDeviceTable::Instance().Broker();
  // The first refusal stays the reported code when no broker can help.
  if (refusal != ERROR_ACCESS_DENIED || !broker || !broker->Handles(name)) {
    SetLastError(refusal);
    return false;
  }
  uint32_t error = 0;
  const int fd = broker->Open(name, access != TAccess::Read, &error);
  if (fd < 0) {
    SetLastError(error);
    return false;
  }
  Adopt(fd, name, name, false, false);
  return true;
}

TFileHandle TFileHandle::Duplicate() const
{
  TFileHandle copy;
  if (Fd < 0)
    return copy;
  // Both descriptors share one open file, and with it a lock taken by flock, which lasts until
  // both are closed. The offsets stay apart, as each handle keeps its own.
  const int fd = ::fcntl(Fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    SetLastErrno(errno);
    return copy;
  }
  copy.Adopt(fd, OpenedName, OpenedPath, StandIn, false);
  return copy;
}

void TFileHandle::Close()
{
  if (Fd >= 0)
    ::close(Fd);
  // Makes a second Close do nothing. The names and the offset stay as they were until the next
  // Adopt.
  Fd = -1;
}

bool TFileHandle::Seek(int64_t offset)
{
  // Only the stored offset changes, and one past the end is accepted: a read there succeeds with
  // zero bytes.
  if (Fd < 0 || offset < 0) {
    SetLastError(Fd < 0 ? 6 /* invalid handle */ : 87 /* invalid parameter */);
    return false;
  }
  Offset = offset;
  return true;
}

namespace {

// Moves count bytes at *offset with pread or pwrite, retrying interrupted and
// partial transfers; stops early only at the end of a file.
template <typename Transfer, typename Byte>
bool TransferAll(Transfer transfer, int fd, Byte* bytes, uint32_t count, int64_t* offset, uint32_t* moved)
{
  *moved = 0;
  while (*moved < count) {
    // After a partial transfer the rest is asked for: of 4096 bytes with 1000 moved, the next call
    // wants 3096 at an offset 1000 further on.
    ssize_t n = transfer(fd, bytes + *moved, count - *moved, *offset);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      // On failure, moved and offset still count the bytes transferred before it.
      SetLastErrno(errno);
      return false;
    }
    if (n == 0)
      break;
    *moved += static_cast<uint32_t>(n);
    *offset += n;
  }
  return true;
}

} // namespace

bool TFileHandle::Read(void* buffer, uint32_t count, uint32_t* moved)
{
  return TransferAll(::pread, Fd, static_cast<char*>(buffer), count, &Offset, moved);
}

bool TFileHandle::Write(const void* buffer, uint32_t count, uint32_t* moved)
{
  // When the hook says no, the call reports full success and advances the offset, though nothing
  // reaches the file.
  if (Updating && !DeviceWriteGoesThrough()) {
    *moved = count;
    Offset += count;
    return true;
  }
  return TransferAll(::pwrite, Fd, static_cast<const char*>(buffer), count, &Offset, moved);
}

bool TFileHandle::Sync()
{
  // A device that keeps no cache of its own cannot sync: nothing to wait for.
  if (::fdatasync(Fd) == 0 || errno == EINVAL)
    return true;
  SetLastErrno(errno);
  return false;
}

bool TFileHandle::SetSize(int64_t size)
{
  if (::ftruncate(Fd, size) == 0)
    return true;
  SetLastErrno(errno);
  return false;
}

bool TFileHandle::Size(int64_t* size) const
{
  struct stat st {};
  if (::fstat(Fd, &st) != 0) {
    SetLastErrno(errno);
    return false;
  }
  // fstat gives no size for a block device, so the driver is asked for its length in bytes.
  if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    if (::ioctl(Fd, BLKGETSIZE64, &bytes) != 0) {
      SetLastErrno(errno);
      return false;
    }
    *size = static_cast<int64_t>(bytes);
    return true;
  }
  *size = st.st_size;
  return true;
}

bool TFileHandle::IsBlockDevice() const
{
  struct stat st {};
  return Fd >= 0 && ::fstat(Fd, &st) == 0 && S_ISBLK(st.st_mode);
}
