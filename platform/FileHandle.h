#pragma once
// An open device, image file or host file: the one way the program reaches
// bytes outside itself. Failures set GetLastError() to a platform code.
#include <cstdint>
#include <string>

enum class TAccess { Read, ReadWrite, Write };
enum class TShare { None, Read, ReadWrite };
// CreateNew: a new private (0600) file; anything at the name, a symbolic link
// included, is a failure.
enum class TDisposition { OpenExisting, CreateAlways, CreateNew };

class TFileHandle
{
public:
  TFileHandle() = default;
  ~TFileHandle();
  TFileHandle(TFileHandle&& other) noexcept;
  TFileHandle& operator=(TFileHandle&& other) noexcept;
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  // Opens a drive name (through the device table) or a file path; one the
  // user may not open goes through the device broker when one handles it.
  // False on failure, with the code in GetLastError().
  bool Open(const std::string& name, TAccess access, TShare share, TDisposition disposition);
  // Opens a host path for reading as it stands: never a drive name of the
  // device table, never through the broker (a name stored in an image must
  // not ask for authorization). False on failure, with LastErrno().
  bool OpenHostFile(const std::string& path);
  // A new file without a name, for writing, in the host folder (O_TMPFILE):
  // nothing of it is seen, and nothing stays when it is closed or the
  // program dies, until LinkAs names it. False where the host has none
  // (another filesystem, no /proc): the caller names a file of its own.
  bool CreateUnnamedIn(const std::string& folder, uint32_t mode);
  // Gives the unnamed file the name path; anything at path, a symbolic link
  // included, is a failure (EEXIST).
  bool LinkAs(const std::string& path);
  void Close();
  bool IsOpen() const { return Fd >= 0; }
  // A second handle on the same open file (dup), with the same names: for a
  // block source that reads the disk while this handle asks its geometry.
  // Closed when this one is, or when dup fails.
  TFileHandle Duplicate() const;

  bool Seek(int64_t offset);
  int64_t Position() const { return Offset; }
  // Moves up to count bytes at the position; *moved tells how many. Reaching
  // the end of a file early is success with fewer bytes.
  bool Read(void* buffer, uint32_t count, uint32_t* moved);
  bool Write(const void* buffer, uint32_t count, uint32_t* moved);
  bool Size(int64_t* size) const;
  // ftruncate: a file grows by a hole, taking no space.
  bool SetSize(int64_t size);
  // Asks the device to keep what was written on stable storage.
  bool Sync();

  int Descriptor() const { return Fd; }
  const std::string& Name() const { return OpenedName; }     // as asked for
  const std::string& HostPath() const { return OpenedPath; } // what was opened
  bool IsStandIn() const { return StandIn; }                 // image for a drive name
  bool IsBlockDevice() const;

private:
  // A device the user may not open, through the installed broker (which
  // asks for authorization); else fails with refusal.
  bool OpenThroughBroker(const std::string& name, TAccess access, uint32_t refusal);
  void Adopt(int fd, const std::string& name, const std::string& path, bool standIn, bool updating);

  int Fd = -1;
  int64_t Offset = 0;
  std::string OpenedName;
  std::string OpenedPath;
  bool StandIn = false;
  bool Updating = false; // an existing file or device opened for update: a volume
};
