/*
 * Wraps the host's directory and file calls so that a failure returns false and leaves its errno
 * with SetLastErrno, mostly through Fail. THostFind keeps a directory open between FindFirst and
 * FindNext, and both get their results from Advance, which filters by mask and fills in the entry.
 * HostFinishFolder combines the setters for time and permissions on one descriptor. HostErrorText
 * later turns the stored errno into words, so it must run on the thread that failed, before
 * another failure replaces it.
 */
#include "platform/HostDirectory.h"

#include "platform/ErrorCodes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns false so that a caller can end with "call succeeded || Fail(errno)".
bool Fail(int error)
{
  SetLastErrno(error);
  return false;
}

// "*.*" and "*" match every name, as the host searches of old did.
bool MatchesMask(const std::string& mask, const char* name)
{
  // fnmatch would want a real dot for "*.*" and so miss a name like README.
  if (mask == "*.*" || mask == "*")
    return true;
  // With FNM_PERIOD a leading dot must be spelled out: "*.txt" does not match ".a.txt".
  return ::fnmatch(mask.c_str(), name, FNM_PERIOD) == 0;
}

bool Describe(const struct stat& st, uint32_t* mode, time_t* mtime, int64_t* size)
{
  *mode = st.st_mode;
  *mtime = st.st_mtime;
  *size = st.st_size;
  return true;
}

// The process's umask: read from /proc, which leaves it untouched; else set and put back.
// The process's umask, read once: the program never changes its own, and a
// tree export asks for it at every file.
mode_t CurrentUmask()
{
  // The value is octal, so "0022" is read with %o; the space in the format also matches a tab.
  static const mode_t mask = [] {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
      char line[256];
      unsigned bits = 0;
      bool found = false;
      while (!found && std::fgets(line, sizeof line, status))
        found = std::sscanf(line, "Umask: %o", &bits) == 1;
      std::fclose(status);
      if (found)
        return static_cast<mode_t>(bits);
    }
    // umask can only be read by setting it, so this is left for when /proc gives no value.
    const mode_t old = ::umask(022);
    ::umask(old);
    return old;
  }();
  return mask;
}

} // namespace

THostFind::~THostFind() { Close(); }

void THostFind::Close()
{
  if (Dir)
    ::closedir(static_cast<DIR*>(Dir));
  // FindNext returns false on a null Dir, and a second Close does nothing.
  Dir = nullptr;
}

bool THostFind::FindFirst(const std::string& pattern, THostFindData* data)
{
  Close();
  size_t slash = pattern.rfind('/');
  Folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  Mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  Dir = ::opendir(Folder.c_str());
  if (!Dir)
    return Fail(errno);
  return Advance(data);
}

bool THostFind::FindNext(THostFindData* data) { return Dir && Advance(data); }

bool THostFind::Advance(THostFindData* data)
{
  auto* dir = static_cast<DIR*>(Dir);
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      SetLastError(errno ? ErrorFromErrno(errno) : ERROR_NO_MORE_FILES);
      return false;
    }
    if (!MatchesMask(Mask, entry->d_name))
      continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue; // gone since it was listed
    data->Name = entry->d_name;
    data->Size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    data->MTime = st.st_mtime;
    data->Mode = st.st_mode;
    data->Attr = 0;
    if (S_ISDIR(st.st_mode))
      data->Attr |= faDirectory;
    if (entry->d_name[0] == '.' && std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      data->Attr |= faHidden;
    // Links are left out because faccessat would follow them and judge the target. AT_EACCESS asks
    // for the effective user, as an open would.
    if (!S_ISLNK(st.st_mode) && ::faccessat(::dirfd(dir), entry->d_name, W_OK, AT_EACCESS) != 0)
      data->Attr |= faReadOnly;
    return true;
  }
}

bool HostCreateDirectory(const std::string& path)
{
  if (::mkdir(path.c_str(), 0777) != 0)
    return Fail(errno);
  return true;
}

bool HostRemoveLinkAt(const std::string& path)
{
  struct stat st {};
  // Nothing at the path, or something other than a link, counts as success and is left alone.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return true;
  if (::unlink(path.c_str()) != 0)
    return Fail(errno);
  return true;
}

bool HostSetPermissions(int descriptor, uint32_t mode)
{
  // fchmod does not apply the umask, so it is taken off here: 0666 with a umask of 022 gives 0644.
  mode_t bits = static_cast<mode_t>(mode) & 0777 & ~CurrentUmask();
  // The owner is asked only when a set-id bit would be kept.
  const mode_t setId = static_cast<mode_t>(mode) & (S_ISUID | S_ISGID);
  if (setId) {
    struct stat st {};
    if (::fstat(descriptor, &st) != 0)
      return Fail(errno);
    // For another owner the set-id bits are dropped and the call can still succeed.
    if (st.st_uid == ::geteuid())
      bits |= setId;
  }
  if (::fchmod(descriptor, bits) != 0)
    return Fail(errno);
  return true;
}

bool HostFinishFolder(const std::string& path, uint32_t mode, time_t mtime)
{
  // O_NOFOLLOW makes a symbolic link at path fail, so the folder behind it is not changed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return Fail(errno);
  const bool done = HostSetFileTime(fd, mtime) && HostSetPermissions(fd, mode);
  // Kept before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  return done || Fail(error);
}

bool HostRenameOver(const std::string& from, const std::string& to)
{
  // Both paths must lie on one filesystem, or rename fails with EXDEV.
  return ::rename(from.c_str(), to.c_str()) == 0 || Fail(errno);
}

bool HostRemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || Fail(errno); }

bool HostEntryExists(const std::string& path)
{
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool HostSetFileTime(int descriptor, time_t mtime)
{
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  if (::futimens(descriptor, times) != 0)
    return Fail(errno);
  return true;
}

bool HostDescribe(int descriptor, uint32_t* mode, time_t* mtime, int64_t* size)
{
  struct stat st {};
  return ::fstat(descriptor, &st) == 0 ? Describe(st, mode, mtime, size) : Fail(errno);
}

uint32_t DosDateTime(time_t t)
{
  tm local {};
  // tm_year counts from 1900, so 80 is 1980, the first year the format can hold.
  if (!::localtime_r(&t, &local) || local.tm_year < 80)
    return (1u << 5 | 1u) << 16; // 1980-01-01 00:00
  // 2024-03-15 10:30:20 packs to 0x586F53CA: the date 44, 3, 15 in the high half, the time 10, 30,
  // 10 in the low one. Seconds are stored halved, so an odd one is rounded down.
  return uint32_t(local.tm_year - 80) << 25 | uint32_t(local.tm_mon + 1) << 21 | uint32_t(local.tm_mday) << 16 |
         uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 | uint32_t(local.tm_sec / 2);
}

// The errno behind the last failure says more than the code (EROFS, EPERM and
// EACCES share one), when it is the one the code came from.
std::string HostErrorText(uint32_t code)
{
  // After EROFS the code is 5 and maps back to 5, so the text speaks of a read-only filesystem; a
  // code that does not match gets its own words.
  const int error = LastErrno();
  return ErrorText(code, error != 0 && ErrorFromErrno(error) == code ? error : 0);
}

bool HostStatPath(const std::string& path, uint32_t* mode, time_t* mtime, int64_t* size)
{
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? Describe(st, mode, mtime, size) : Fail(errno);
}
