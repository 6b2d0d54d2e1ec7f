#pragma once
// What one export command (the window's or the command line's) does with the
// entries of its walk that are not folders, and with each folder once its
// contents are written. Regular files always go out. In archive mode so do
// symbolic links (the target bytes as stored, never followed: nothing is
// written through one), entries naming one inode (hard links among the
// entries of the command), fifos and, as root, device nodes, each with its
// owner, mode, times and attributes (HostFacts). What does not go out is
// counted for one closing line.
//
// The volume is read on the caller's thread; small files are then written
// and named by the export's pool of threads while the caller reads on, and
// folders are finished once their files are in. The progress, the result and
// the failure raised are those of one file at a time, but for one thing: when
// a file fails, files after it may already be complete on the host.
#include "volume/Numbers.h"
#include "transfer/ExportPool.h"
#include "transfer/HostFacts.h"
#include "transfer/PassedOver.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class ISavingProgress;
class TINode;
class TLinuxPartition;

class TEntryExport
{
public:
  TEntryExport(bool archive, bool asText, ISavingProgress* progress,
               unsigned threads = TExportPool::DefaultThreads());

  bool Archive() const { return IsArchive; }
  // Whether Export makes something on the host for an inode of this mode
  // (its type bits): regular files always; links and fifos in archive mode,
  // and devices when the user may make them. The rest is only counted.
  bool Makes(uint16_t mode) const;
  // The progress of the files that follow (the window gives each folder's
  // files a dialog of their own).
  void SetProgress(ISavingProgress* progress) { Progress = progress; }

  // The entry of inode n at hostPath (a name checked to stay inside the
  // export's folder). Whatever is at hostPath is replaced, never written
  // through. False when the user cancelled; host failures raise EInOutError,
  // here or from a later call for a file still being written.
  bool Export(TLinuxPartition& volume, TINodeNo n, const std::string& hostPath);

  // The folder made for directory n, once what was exported before is in:
  // its permissions and time, in archive mode everything HostFacts keeps.
  void FinishFolder(TLinuxPartition& volume, TINodeNo n, const std::string& path);

  // Waits for a file still being written at path (before asking whether
  // something is there).
  void Await(const std::string& path);
  // Waits until every entry is in; raises the first failure.
  void Complete();
  // A whole export: walk, then Complete. A failure of an earlier file still
  // being written is raised before walk's own.
  template <class Walk> auto Run(Walk walk) -> decltype(walk());

  const TPassedOver& PassedOver() const { return Passed; }
  // The closing lines, once complete: what was passed over, what the host
  // refused to keep.
  std::vector<std::string> Summary() const;

private:
  class TFileJob;
  class TFolderJob;

  bool ExportFile(TINode& inode, const std::string& hostPath);
  bool LinkToFirst(TINode& inode, const std::string& hostPath);
  void Remember(TINode& inode, const std::string& hostPath);
  void MakeSpecial(TINode& inode, const std::string& hostPath);

  const bool IsArchive;
  const bool AsText;
  ISavingProgress* Progress;
  THostFacts Facts;
  TPassedOver Passed;
  // Inodes with more than one link already exported, by volume and number.
  std::map<std::pair<const TLinuxPartition*, TINodeNo>, std::string> Exported;
  // Host paths of files the pool has not reported yet.
  std::unordered_set<std::string> Writing;
  TExportPool Pool; // last: its jobs report into the members above
};

template <class Walk> auto TEntryExport::Run(Walk walk) -> decltype(walk())
{
  try {
    auto result = walk();
    Complete();
    return result;
  } catch (...) {
    Complete();
    throw;
  }
}
