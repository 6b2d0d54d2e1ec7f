#include "transfer/ImportData.h"

#include "engine/Block.h"
#include "engine/DebugLog.h"
#include "engine/EngineError.h"
#include "engine/LinuxPartition.h"
#include "engine/platform/HostDirectory.h"
#include "files/BlockTree.h"
#include "files/Directory.h"
#include "files/INode.h"
#include "files/Namespace.h"
#include "transfer/BinaryFile.h"
#include "transfer/FileList.h"
#include "transfer/HostNames.h"
#include "transfer/SavingProgress.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <sys/stat.h>

namespace {

constexpr uint32_t PermissionBits = 07777; // with set-id and sticky bits

const char* KindOf(uint32_t mode)
{
  switch (mode & S_IFMT) {
  case S_IFLNK: return "symbolic link";
  case S_IFIFO: return "fifo";
  case S_IFSOCK: return "socket";
  case S_IFCHR: return "character device";
  case S_IFBLK: return "block device";
  default: return "special file";
  }
}

void TakeHostAttributes(TINode& inode, uint16_t type, uint32_t mode, time_t mtime)
{
  inode.Rec.Set_i_mode(static_cast<uint16_t>(type | (mode & PermissionBits)));
  inode.Rec.Set_i_mtime(static_cast<uint32_t>(mtime));
  inode.Modified = true;
}

void ImportItems(TINode& directory, const std::string& hostPath, const TFileList& list,
                 const std::set<std::string>& present, ISavingProgress* progress);

} // namespace

void CheckFileFitsVolume(TLinuxPartition& volume, int64_t size, const std::string& hostFileName)
{
  const uint64_t bytes = static_cast<uint64_t>(size);
  if (!volume.HasLargeFiles()) {
    if (bytes >= (uint64_t(1) << 31))
      throw EEngineError("'" + hostFileName +
                         "' is too big for this volume: a revision 0 volume holds files below 2 GiB");
    return;
  }
  const uint64_t blockSize = static_cast<uint64_t>(volume.BlockSize());
  // Every file this program makes has a block map.
  const TBlockTree tree(static_cast<uint64_t>(volume.EntriesPerIndirectBlock()));
  const uint64_t blocks = (bytes + blockSize - 1) / blockSize;
  const bool beyondMap = blocks > tree.MaxBlocks();
  const bool beyondCount = (blocks + tree.PointerBlocksFor(blocks)) * (blockSize / 512) > 0xFFFFFFFFull;
  if (beyondMap || beyondCount)
    throw EEngineError("'" + hostFileName + "' is too big for a file with this block size");
}

void ImportData(TINode& inode, const std::string& hostFileName, ISavingProgress* progress)
{
  TLinuxPartition& volume = inode.Volume;
  const int blockSize = volume.BlockSize();
  TBinaryFile host(hostFileName);
  try {
    host.Open(bfReadOnly);
    const int64_t size = host.Size();
    uint32_t mode = 0;
    time_t mtime = 0;
    int64_t unused = 0;
    const bool described = HostDescribe(host.Descriptor(), &mode, &mtime, &unused);
    CheckFileFitsVolume(volume, size, hostFileName);
    if (progress)
      progress->BeginFile(hostFileName, static_cast<int>(size / blockSize));
    inode.Truncate();
    int64_t remaining = size;
    while (remaining > 0) {
      const uint32_t b = inode.AddBlock();
      if (DebugLogWants(dlHigh))
        DebugLog("New Block " + std::to_string(b), dlHigh);
      TBlock block(volume, b, TBlock::TWhole{});
      const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(blockSize, remaining));
      try {
        host.Read(block.Data(), n);
      } catch (const EInOutError&) {
        block.Release(); // not marked: nothing is written
        if (progress)
          progress->StepFile();
        throw;
      }
      // The tail past the end reads as zeros, not as what the block held before.
      std::memset(block.Data() + n, 0, static_cast<size_t>(blockSize) - n);
      remaining -= n;
      block.Modified = true;
      block.Release();
      if (progress)
        progress->StepFile();
    }
    inode.Modified = true;
    inode.SetSize(static_cast<uint64_t>(size));
    if (described)
      TakeHostAttributes(inode, S_IFREG_TYPE, mode, mtime);
  } catch (const EInOutError& e) {
    DebugLog("IO Error " + std::to_string(e.Code) + " in ImportData '" + hostFileName + "'", dlOff);
  }
}

uint32_t ImportHostFile(TLinuxPartition& volume, uint32_t directory, const std::string& name,
                        const std::string& hostFileName, ISavingProgress* progress)
{
  const uint32_t f = CreateFileINode(volume, directory, name);
  if (f == 0)
    return 0;
  try {
    TINode file(volume, f);
    ImportData(file, hostFileName, progress);
  } catch (const EEngineError& e) {
    // Half a file with no mode is worse than none.
    try {
      RemoveFile(volume, directory, f);
    } catch (const std::exception& again) {
      DebugLog("Error taking back INode " + std::to_string(f) + ": " + again.what(), dlOff);
    }
    throw EEngineError("'" + hostFileName + "' not imported: " + e.what());
  }
  return f;
}

void ImportDirectory(TINode& directory, const std::string& hostPath, ISavingProgress* progress)
{
  TLinuxPartition& volume = directory.Volume;
  if (progress)
    progress->BeginFile(hostPath, 1);
  uint32_t hostMode = 0;
  time_t hostTime = 0;
  int64_t unused = 0;
  const bool described = HostStatPath(hostPath, &hostMode, &hostTime, &unused);
  // The mode at once: a folder never stays without one, whatever happens below.
  if (described)
    TakeHostAttributes(directory, S_IFDIR_TYPE, hostMode, hostTime);

  TFileList list;
  list.Attributes = 63;
  list.Scan(HostChildPath(hostPath, "*.*"));
  if (list.ScanError())
    DebugLog("IO Error " + std::to_string(list.ScanError()) + " in ImportDirectory '" + hostPath + "'", dlOff);

  int importable = 0;
  for (int i = 0; i < list.Count(); ++i) {
    const TFileData& item = list.Items(i);
    if (item.Name != "." && item.Name != ".." && !item.IsSpecial() && (item.IsDirectory() || item.IsFile()))
      ++importable;
  }
  if (progress)
    progress->AddFiles(importable);

  // A name the directory already holds is refused; the import goes on.
  std::set<std::string> present;
  {
    TEntryList entries;
    TDirectory(volume, directory).ReadEntries(entries);
    for (const auto& entry : entries)
      present.insert(entry.Name);
  }

  try {
    ImportItems(directory, hostPath, list, present, progress);
  } catch (...) {
    if (described)
      TakeHostAttributes(directory, S_IFDIR_TYPE, hostMode, hostTime);
    throw;
  }
  // Last, since every entry added above stamped the directory anew.
  if (described)
    TakeHostAttributes(directory, S_IFDIR_TYPE, hostMode, hostTime);
}

namespace {

void ImportItems(TINode& directory, const std::string& hostPath, const TFileList& list,
                 const std::set<std::string>& present, ISavingProgress* progress)
{
  TLinuxPartition& volume = directory.Volume;
  for (int i = 0; i < list.Count(); ++i) {
    const TFileData& item = list.Items(i);
    const std::string path = HostChildPath(hostPath, item.Name);
    if (item.Name == "." || item.Name == "..")
      continue;
    if (item.IsSpecial()) {
      DebugLog("Passing over " + std::string(KindOf(item.Mode)) + " '" + path + "'", dlLow);
      continue;
    }
    if (present.count(item.Name)) {
      DebugLog("Not imported: '" + path + "': an entry of that name already exists", dlOff);
      continue;
    }
    if (item.IsDirectory()) {
      DebugLog("Directory : " + item.Name, dlMedium);
      const uint32_t d = MakeDirectory(volume, directory.InodeNumber, item.Name);
      TINode sub(volume, d);
      ImportDirectory(sub, path, progress);
    } else if (item.IsFile()) {
      DebugLog("File : " + item.Name, dlMedium);
      CheckFileFitsVolume(volume, item.Size, path);
      ImportHostFile(volume, directory.InodeNumber, item.Name, path, progress);
    }
  }
}

} // namespace
