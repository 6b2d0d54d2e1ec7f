#pragma once
// The host's directory services: searching a directory and creating one.
// Failures set GetLastError() to a platform code.
#include <cstdint>
#include <ctime>
#include <string>

constexpr uint32_t ERROR_NO_MORE_FILES = 18;

// Attribute bits of a search result.
enum : uint32_t {
  faReadOnly = 0x01,  // the user cannot write it
  faHidden = 0x02,    // the name begins with "."
  faSysFile = 0x04,
  faVolumeID = 0x08,
  faDirectory = 0x10, // a real directory, never a link to one
  faArchive = 0x20,
};

struct THostFindData
{
  std::string Name;  // without any path
  int64_t Size = 0;
  time_t MTime = 0;  // Unix time of the last write
  uint32_t Attr = 0;
  uint32_t Mode = 0; // st_mode of the entry itself (links not followed)
};

// One directory search ("dir/*.*", "dir/*.txt", ...): "." and ".." included,
// symbolic links described as links. Closed on destruction.
class THostFind
{
public:
  THostFind() = default;
  ~THostFind();
  THostFind(const THostFind&) = delete;
  THostFind& operator=(const THostFind&) = delete;

  // False when nothing matches or the directory cannot be read.
  bool FindFirst(const std::string& pattern, THostFindData* data);
  bool FindNext(THostFindData* data);
  void Close();

private:
  bool Advance(THostFindData* data);
  void* Dir = nullptr; // DIR*
  std::string Folder;
  std::string Mask;
};

// mkdir with mode 0777 (less the umask); an existing entry of that name is a failure.
bool HostCreateDirectory(const std::string& path);

// Clears the way for a file to be created at path: a symbolic link there is
// removed, so that the new file replaces it instead of writing through it.
bool HostRemoveLinkAt(const std::string& path);

// The permission bits of mode (& 0777) less the umask, given to an open file or
// folder; set-uid and set-gid only when the user owns it.
bool HostSetPermissions(int descriptor, uint32_t mode);

// A folder's permissions (as above) and modification time, set once its
// contents are written (a read-only folder could not take them before).
bool HostFinishFolder(const std::string& path, uint32_t mode, time_t mtime);

// rename(2): from replaces whatever entry is at to (never written through).
bool HostRenameOver(const std::string& from, const std::string& to);

// unlink(2).
bool HostRemoveFile(const std::string& path);

// Whether anything (a dangling symbolic link too) has this name.
bool HostEntryExists(const std::string& path);

// Modification (and access) time of an open file.
bool HostSetFileTime(int descriptor, time_t mtime);

// st_mode and modification time of an open file.
bool HostDescribe(int descriptor, uint32_t* mode, time_t* mtime, int64_t* size);

// Packed DOS date and time (local) of a Unix time; 1980-01-01 at the earliest.
uint32_t DosDateTime(time_t t);

// The reason behind a platform code, for messages.
std::string HostErrorText(uint32_t code);

// st_mode, modification time and size of the entry at path, links followed.
bool HostStatPath(const std::string& path, uint32_t* mode, time_t* mtime, int64_t* size);
