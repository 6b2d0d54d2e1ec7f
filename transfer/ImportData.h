#pragma once
// Copying host files and host trees into a writable volume.
#include "volume/Numbers.h"
#include "transfer/PassedOver.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

class ISavingProgress;
class TINode;
class TLinuxPartition;

struct TImportOptions
{
  // Archive mode: symbolic links, hard links, fifos and devices are made as
  // such, and times with nanoseconds and extended attributes are kept; the
  // host's owners too when the importing user is root. Otherwise only files
  // and folders, with their modes and modification times.
  bool Archive = false;
  // An entry of the same name is replaced (a folder merged into) instead of
  // refused.
  bool Replace = false;
  // The owner of everything made (--owner); unset: see Archive, else 0:0.
  std::optional<std::pair<uint32_t, uint32_t>> Owner;
  // A symbolic link named as the source itself is followed (cp -H); else it
  // is what archive mode makes of it, or passed over, as links inside a tree.
  bool FollowNamedLinks = false;
};

// One import command: its options, the inodes made for host files with more
// than one link (their other names link to them), and what it passed over.
class TImportSession
{
public:
  // privileged: whether the user may read and keep what only root may (by
  // default: whether the program runs as root).
  explicit TImportSession(TImportOptions options = {});
  TImportSession(TImportOptions options, bool privileged);

  const TImportOptions Options;
  const bool Privileged;
  TPassedOver PassedOver;
  // Whether host owners are kept (archive mode, privileged, no --owner).
  const bool KeepsHostOwners;
  // Whether files keep their set-id bits: archive mode, privileged, the
  // owner kept from the host or given.
  const bool KeepsSetId;
  // Host (device, inode) -> the inode made for it.
  std::map<std::pair<uint64_t, uint64_t>, TINodeNo> Made;
};

// Raises a clear error when a host file of this size cannot be stored on the
// volume (2 GiB or more on revision 0, past the block map or the block count
// on revision 1), before anything is allocated for it. allocated: the bytes
// that hold data (a sparse file's holes take no blocks); -1: all of them.
void CheckFileFitsVolume(TLinuxPartition& volume, int64_t size, const std::string& hostFileName,
                         int64_t allocated = -1);

// Fills the regular file inode with the bytes of the host file, which is
// opened for reading only. Holes of the host file stay holes: only its data
// runs (SEEK_DATA) take blocks. The file gets the host file's permission bits
// and modification time (not its set-id bits: they follow the owner). A
// host input/output error is logged ("IO Error ...") and ends the copy
// without raising; the blocks appended so far stay. False when the time was
// clamped to what the record holds.
bool ImportData(TINode& inode, const std::string& hostFileName, ISavingProgress* progress);

// A host file into the directory under name (its part after the last "/"):
// made, filled and given the host file's mode and time, then entered. A file
// that cannot be stored whole (a full volume) is taken back whole, blocks and
// inode, and the error raised names it. 0 when no inode was free (logged, as
// CreateFileINode does).
TINodeNo ImportHostFile(TLinuxPartition& volume, TINodeNo directory, const std::string& name,
                        const std::string& hostFileName, ISavingProgress* progress);

// One host path into the directory under name, as the session says: a file,
// a folder with everything below it, and in archive mode a link, fifo or
// device (the path's own: a link is never followed). A name already there is
// refused with a level-0 line, or with Replace replaced (a folder onto a
// folder merges). What cannot be made is counted in the session. Returns the
// inode entered, 0 when none was.
TINodeNo ImportHostEntry(TLinuxPartition& volume, TINodeNo directory, const std::string& name,
                         const std::string& hostPath, ISavingProgress* progress, TImportSession& session);

// Imports everything inside the host directory into the directory inode,
// recursively. Symbolic links are never followed; without archive mode
// fifos, sockets, devices and links are passed over with a line naming them
// and counted. Folders get their host modes also when a file inside them
// fails.
void ImportDirectory(TINode& directory, const std::string& hostPath, ISavingProgress* progress,
                     TImportSession& session);
void ImportDirectory(TINode& directory, const std::string& hostPath, ISavingProgress* progress);
