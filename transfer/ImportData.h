#pragma once
// Copying host files and host trees into a writable volume.
#include <cstdint>
#include <string>

class ISavingProgress;
class TINode;
class TLinuxPartition;

// Raises a clear error when a host file of this size cannot be stored on the
// volume (2 GiB or more on revision 0, past the block map or the block count
// on revision 1), before anything is allocated for it.
void CheckFileFitsVolume(TLinuxPartition& volume, int64_t size, const std::string& hostFileName);

// Fills the regular file inode with the bytes of the host file, which is
// opened for reading only. The file gets the host file's permission bits and
// modification time. A host input/output error is logged ("IO Error ...") and
// ends the copy without raising; the blocks appended so far stay.
void ImportData(TINode& inode, const std::string& hostFileName, ISavingProgress* progress);

// A host file into the directory under name (its part after the last "/"):
// created, filled and given the host file's mode and time. A file that cannot
// be stored whole (a full volume) is taken back whole, entry, blocks and
// inode, and the error raised names it. 0 when no inode was free (logged, as
// CreateFileINode does).
uint32_t ImportHostFile(TLinuxPartition& volume, uint32_t directory, const std::string& name,
                        const std::string& hostFileName, ISavingProgress* progress);

// Imports everything inside the host directory into the directory inode,
// recursively. Symbolic links are never followed; fifos, sockets, devices and
// links are passed over with a line naming them. Folders get their host
// modes also when a file inside them fails.
void ImportDirectory(TINode& directory, const std::string& hostPath, ISavingProgress* progress);
