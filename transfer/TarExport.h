#pragma once
// An export into one POSIX (pax) archive instead of a host folder, for users
// who cannot make what the volume holds (other owners, devices) on the host:
// every entry as archive mode keeps it, owners and device nodes included,
// holes as sparse entries, extended attributes as pax records. Written by
// libarchive; `tar -xpf` as root makes the tree again exactly.
#include "volume/Numbers.h"
#include "transfer/PassedOver.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

class ISavingProgress;
class TINode;
class TLinuxPartition;
struct archive;

class TTarExport
{
public:
  // Writes to descriptor fd (standard output, or a file the caller opened);
  // shown names the archive in messages. Failures raise EInOutError.
  TTarExport(int fd, const std::string& shown, ISavingProgress* progress);
  ~TTarExport();
  TTarExport(const TTarExport&) = delete;
  TTarExport& operator=(const TTarExport&) = delete;

  // A folder's entry (name "a/b", no leading or trailing slash), before its contents.
  void Folder(TLinuxPartition& volume, TINodeNo n, const std::string& name);
  // Any other entry; sockets are passed over. False when cancelled.
  bool Entry(TLinuxPartition& volume, TINodeNo n, const std::string& name);
  // Ends the archive (its last blocks): nothing is complete before.
  void Close();

  const TPassedOver& PassedOver() const { return Passed; }

private:
  [[noreturn]] void Raise() const;
  void Header(TINode& inode, struct archive_entry* entry);
  void Write(struct archive_entry* entry);

  struct archive* Archive;
  const std::string Shown;
  ISavingProgress* Progress;
  TPassedOver Passed;
  bool Closed = false;
  // Inodes with more than one link already written, and under which name.
  std::map<std::pair<const TLinuxPartition*, TINodeNo>, std::string> Written;
};
