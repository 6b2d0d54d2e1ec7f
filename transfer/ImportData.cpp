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

void ImportDirectory(TINode& directory, const std::string& hostPath, ISavingProgress* progress)
{
  TLinuxPartition& volume = directory.Volume;
  if (progress)
    progress->BeginFile(hostPath, 1);
  uint32_t hostMode = 0;
  time_t hostTime = 0;
  int64_t unused = 0;
  const bool described = HostStatPath(hostPath, &hostMode, &hostTime, &unused);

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
      const uint32_t f = CreateFileINode(volume, directory.InodeNumber, item.Name);
      if (f == 0)
        continue;
      TINode file(volume, f);
      ImportData(file, path, progress);
    }
  }
  // Last, since every entry added above stamped the directory anew.
  if (described)
    TakeHostAttributes(directory, S_IFDIR_TYPE, hostMode, hostTime);
}
