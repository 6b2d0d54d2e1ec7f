#include "transfer/ImportData.h"

#include "volume/Block.h"
#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/LinuxPartition.h"
#include "platform/AlignedBuffer.h"
#include "platform/HostDirectory.h"
#include "files/AttributeWriter.h"
#include "files/Directory.h"
#include "files/FileMap.h"
#include "files/INode.h"
#include "files/INodeContents.h"
#include "files/Namespace.h"
#include "transfer/BinaryFile.h"
#include "transfer/FileList.h"
#include "transfer/HostAttributes.h"
#include "transfer/HostNames.h"
#include "transfer/SavingProgress.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t PermissionBits = 07777; // with set-id and sticky bits

using TPresent = std::map<std::string, TINodeNo>; // the directory's names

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

// A socket would come out as a regular file here, but Importable turns sockets away before
// MakeSpecial asks.
uint16_t TypeOf(uint32_t mode)
{
  switch (mode & S_IFMT) {
  case S_IFLNK: return S_IFLNK_TYPE;
  case S_IFIFO: return S_IFIFO_TYPE;
  case S_IFCHR: return S_IFCHR_TYPE;
  case S_IFBLK: return S_IFBLK_TYPE;
  case S_IFDIR: return S_IFDIR_TYPE;
  default: return S_IFREG_TYPE;
  }
}

// "a/b" gives "b": a name with folders in it still becomes one entry of the given directory.
std::string LastComponent(const std::string& name)
{
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

constexpr uint32_t SetIdBits = S_ISUID | S_ISGID;

// The mode and modification time; a file's set-id bits wait for its owner
// (KeepOwner). False when the time was clamped to what the record holds.
bool TakeHostAttributes(TINode& inode, uint16_t type, uint32_t mode, time_t mtime)
{
  const uint32_t kept = type == S_IFDIR_TYPE ? PermissionBits : PermissionBits & ~SetIdBits;
  inode.Rec.Set_i_mode(static_cast<uint16_t>(type | (mode & kept)));
  return SetModificationTime(inode, {static_cast<int64_t>(mtime), 0});
}

// The owner as the session says. A file's set-id bits stay only with an
// owner that is kept from the host or that root gave, in archive mode (as
// cp -a and tar -p keep them); elsewhere the importer owns the file and they
// go, as cp drops them.
void KeepOwner(TINode& inode, const struct stat& st, const TImportSession& session)
{
  if (session.Options.Owner)
    SetOwner(inode, session.Options.Owner->first, session.Options.Owner->second);
  else if (session.KeepsHostOwners)
    SetOwner(inode, st.st_uid, st.st_gid);
  if (!inode.Rec.IsDirectory()) {
    const uint32_t setId = session.KeepsSetId ? st.st_mode & SetIdBits : 0;
    inode.Rec.Set_i_mode(static_cast<uint16_t>((inode.Rec.i_mode() & ~SetIdBits) | setId));
  }
  inode.Modified = true;
}

bool KeepTimes(TINode& inode, const struct stat& st)
{
  return SetTimes(inode, {st.st_atim.tv_sec, static_cast<uint32_t>(st.st_atim.tv_nsec)},
                  {st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)});
}

// One line per file whose times the volume cannot hold.
void WarnClamped(TINode& inode, const std::string& path)
{
  const bool small = !inode.Large().Has(0x88, 4);
  DebugWarning("'" + path + "': a time outside " + (small ? "1901 to 2038" : "1901 to 2446") +
               " was clamped to the nearest the volume's inodes hold");
}

// The host path's extended attributes, where the volume keeps them.
void KeepAttributes(TINode& inode, const std::string& path, TImportSession& session)
{
  TPassedOver& passed = session.PassedOver;
  std::vector<TNewAttribute> attributes = HostAttributes(path, session.Privileged, passed);
  if (attributes.empty())
    return;
  if (!inode.Volume.Geometry().Superblock().HasCompat(EXT2_FEATURE_COMPAT_EXT_ATTR)) {
    DebugLog("Extended attributes of '" + path + "' passed over: the volume has no ext_attr", dlLow);
    passed.Add("extended attribute", static_cast<int>(attributes.size()));
    return;
  }
  const int count = static_cast<int>(attributes.size());
  try {
    WriteAttributes(inode, std::move(attributes));
  } catch (const EEngineError& e) {
    DebugWarning("Extended attributes of '" + path + "' passed over: " + e.what());
    passed.Add("extended attribute", count);
  }
}

// Owner, times and attributes of something made in archive mode (only the
// owner otherwise). False when a time was clamped.
bool KeepArchived(TINode& inode, const std::string& path, const struct stat& st, TImportSession& session)
{
  KeepOwner(inode, st, session);
  if (!session.Options.Archive)
    return true;
  const bool held = KeepTimes(inode, st);
  KeepAttributes(inode, path, session);
  return held;
}

// The data runs of the host file, [begin, end), from SEEK_DATA and
// SEEK_HOLE; the whole file on a host that cannot tell.
std::vector<std::pair<int64_t, int64_t>> DataRuns(int fd, int64_t size)
{
  // A file of 10000 bytes with a hole from 4096 to 8192 gives {0, 4096} and {8192, 10000}: the end
  // of the file counts as a hole, which closes the last run. A file that is all hole gives no
  // runs.
  std::vector<std::pair<int64_t, int64_t>> runs;
  for (int64_t at = 0; at < size;) {
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) // only a hole is left
        break;
      // Any runs found so far are dropped for one that covers everything; reading a hole as zeros
      // is slower but loses nothing.
      return {{0, size}};
    }
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0)
      return {{0, size}};
    // The file may have grown since size was taken; the bytes past size are left out, and a run
    // that would start there ends the search.
    hole = std::min<off_t>(hole, size);
    if (hole <= data)
      break;
    runs.emplace_back(data, hole);
    at = hole;
  }
  return runs;
}

// Reads exactly count bytes at offset; EInOutError as TBinaryFile raises.
void ReadAt(int fd, uint8_t* buffer, size_t count, int64_t offset)
{
  size_t done = 0;
  while (done < count) {
    // The offset is given with each call, so it does not matter where DataRuns left the
    // descriptor's own position.
    const ssize_t n = ::pread(fd, buffer + done, count - done, offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw EInOutError(std::strerror(errno), static_cast<uint32_t>(errno));
    // The file became shorter after its size was taken. Without this the loop would never end.
    if (n == 0)
      throw EInOutError("read short", 100);
    done += static_cast<size_t>(n);
  }
}

// What one read of a host file takes at most: big enough that the calls
// cost little beside the copy, small enough to stay in the caches.
constexpr uint64_t ChunkBytes = uint64_t{1} << 20;

// Blocks first .. first + count - 1 of the file, read from the host in one
// call and written in one call per physically contiguous run. The read comes
// first: a host error leaves no block taken for them.
void FillBlocks(TINode& inode, int fd, uint8_t* buffer, TFileBlock firstBlock, uint64_t count, uint64_t size)
{
  const uint64_t first = firstBlock.Value();
  TLinuxPartition& volume = inode.Volume;
  const uint64_t bs = static_cast<uint64_t>(volume.Geometry().BlockSize());
  const uint64_t bytes = std::min(count * bs, size - first * bs);
  ReadAt(fd, buffer, static_cast<size_t>(bytes), static_cast<int64_t>(first * bs));
  // The tail past the end reads as zeros, not as what the block held before.
  std::memset(buffer + bytes, 0, static_cast<size_t>(count * bs - bytes));
  auto write = [&](TBlockNo start, uint64_t from, uint64_t length) {
    if (length > 0)
      volume.WriteBack().SaveBlocks(buffer + from * bs, start, static_cast<int>(length));
  };
  TBlockNo start;
  uint64_t from = 0, length = 0;
  try {
    for (uint64_t i = 0; i < count; ++i) {
      const TBlockNo b = inode.AddBlockAt(TFileBlock(first + i));
      if (DebugLogWants(dlHigh))
        DebugLog("New Block " + std::to_string(b.Value()), dlHigh);
      volume.Blocks().Caches().Settle(b);
      if (length > 0 && b == start + length) {
        ++length;
        continue;
      }
      write(start, from, length);
      start = b, from = i, length = 1;
    }
  } catch (...) {
    // A full volume: the blocks already taken hold their bytes, never what
    // the device had there before.
    write(start, from, length);
    throw;
  }
  write(start, from, length);
}

// Enters a made inode under name (in place of the entry there with
// Replace); a failure takes the inode back.
void Enter(TLinuxPartition& volume, TINodeNo directory, const std::string& name, TINodeNo n, TINodeNo existing)
{
  try {
    if (existing)
      ReplaceEntry(volume, directory, name, n);
    else
      LinkINode(volume, directory, n, name);
  } catch (...) {
    DiscardINode(volume, n);
    throw;
  }
}

void CheckNewName(TLinuxPartition& volume, TINodeNo directory, const std::string& name)
{
  TINode dir(volume, directory);
  if (!dir.Rec.IsDirectory())
    throw EEngineError("INode " + std::to_string(directory.Value()) + " is not a directory");
  TDirectory(volume, dir).CheckNewEntry(name);
}

// A new inode, or 0 when none is free: the file is passed over with a
// level-0 line that names it (the command line's error).
TINodeNo NewOrZero(TLinuxPartition& volume, TINodeNo directory, uint16_t mode, const std::string& hostPath)
{
  try {
    return NewINode(volume, directory, mode);
  } catch (const EEngineError& e) {
    DebugLog("'" + hostPath + "' not imported: " + e.what(), dlOff);
    return TINodeNo();
  }
}

// A regular file: filled before any entry names it.
TINodeNo MakeFile(TLinuxPartition& volume, TINodeNo directory, const std::string& name, const std::string& hostPath,
                  const struct stat* st, TINodeNo existing, ISavingProgress* progress, TImportSession& session)
{
  if (!existing)
    CheckNewName(volume, directory, name);
  const TINodeNo f = NewOrZero(volume, directory, S_IFREG_TYPE, hostPath);
  if (f == 0)
    return TINodeNo();
  try {
    TINode file(volume, f);
    bool held = ImportData(file, hostPath, progress);
    if (st) {
      const bool archived = KeepArchived(file, hostPath, *st, session);
      if (session.Options.Archive) // its times replace the copy's
        held = archived;
    }
    if (!held)
      WarnClamped(file, hostPath);
  } catch (const EEngineError& e) {
    // Half a file is worse than none.
    DiscardINode(volume, f);
    throw EEngineError("'" + hostPath + "' not imported: " + e.what());
  }
  Enter(volume, directory, name, f, existing);
  return f;
}

// A symbolic link, fifo or device (archive mode).
TINodeNo MakeSpecial(TLinuxPartition& volume, TINodeNo directory, const std::string& name, const std::string& hostPath,
                     const struct stat& st, TINodeNo existing, ISavingProgress* progress, TImportSession& session)
{
  if (progress)
    progress->BeginFile(hostPath, 1);
  if (!existing)
    CheckNewName(volume, directory, name);
  const TINodeNo n =
    NewOrZero(volume, directory, static_cast<uint16_t>(TypeOf(st.st_mode) | (st.st_mode & PermissionBits)), hostPath);
  if (n == 0)
    return TINodeNo();
  try {
    TINode inode(volume, n);
    if (S_ISLNK(st.st_mode)) {
      std::string target(static_cast<size_t>(std::max<off_t>(st.st_size, 0)) + 1, '\0');
      ssize_t length;
      while ((length = ::readlink(hostPath.c_str(), target.data(), target.size())) >= static_cast<ssize_t>(target.size()))
        target.resize(target.size() * 2);
      if (length < 0)
        throw EEngineError(std::strerror(errno));
      target.resize(static_cast<size_t>(length));
      SetLinkTarget(inode, target);
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
      SetDeviceNumber(inode, major(st.st_rdev), minor(st.st_rdev));
    }
    if (!KeepArchived(inode, hostPath, st, session))
      WarnClamped(inode, hostPath);
  } catch (const EEngineError& e) {
    DiscardINode(volume, n);
    throw EEngineError("'" + hostPath + "' not imported: " + e.what());
  }
  Enter(volume, directory, name, n, existing);
  if (progress)
    progress->StepFile();
  return n;
}

// The folder's own mode, owner and times, given again after its contents
// (every entry added stamped it anew).
// False when a time was clamped.
bool TakeFolder(TINode& directory, const struct stat& st, TImportSession& session)
{
  bool held = TakeHostAttributes(directory, S_IFDIR_TYPE, st.st_mode, st.st_mtime);
  KeepOwner(directory, st, session);
  if (session.Options.Archive)
    held = KeepTimes(directory, st);
  return held;
}

bool Importable(const struct stat& st, const TImportSession& session)
{
  // Asked both when ImportFolderContents counts files for the progress and when ImportItem
  // decides, so the announced total leaves out what will be passed over.
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
    return true;
  return session.Options.Archive && (S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) ||
                                     S_ISBLK(st.st_mode));
}

void ImportFolderContents(TINode& directory, const std::string& hostPath, const struct stat* own,
                          ISavingProgress* progress, TImportSession& session);

// One host entry into the directory; existing: the inode the name already
// names there, or 0.
TINodeNo ImportItem(TLinuxPartition& volume, TINodeNo directory, const std::string& name, const std::string& path,
                    const struct stat& st, TINodeNo existing, ISavingProgress* progress, TImportSession& session)
{
  if (!Importable(st, session)) {
    DebugLog("Passing over " + std::string(KindOf(st.st_mode)) + " '" + path + "'", dlLow);
    session.PassedOver.Add(KindOf(st.st_mode));
    return TINodeNo();
  }
  if (existing && !session.Options.Replace) {
    DebugLog("Not imported: '" + path + "': an entry of that name already exists", dlOff);
    return TINodeNo();
  }
  bool existingIsFolder = false;
  if (existing) {
    TINode there(volume, existing);
    existingIsFolder = there.Rec.IsDirectory();
  }
  if (S_ISDIR(st.st_mode)) {
    if (existing && !existingIsFolder) {
      DebugLog("Not replaced: '" + path + "': a folder does not replace the file of that name", dlOff);
      return TINodeNo();
    }
    DebugLog("Directory : " + name, dlMedium);
    const TINodeNo d = existing ? existing : MakeDirectory(volume, directory, name);
    TINode sub(volume, d);
    if (!existing && session.Options.Archive)
      KeepAttributes(sub, path, session);
    ImportFolderContents(sub, path, &st, progress, session);
    return d;
  }
  if (existingIsFolder) {
    DebugLog("Not replaced: '" + path + "': a file does not replace the folder of that name", dlOff);
    return TINodeNo();
  }
  const bool linked = session.Options.Archive && st.st_nlink > 1;
  const std::pair<uint64_t, uint64_t> key{st.st_dev, st.st_ino};
  if (linked) {
    auto made = session.Made.find(key);
    if (made != session.Made.end()) {
      if (progress)
        progress->BeginFile(path, 0);
      if (existing)
        ReplaceEntry(volume, directory, name, made->second);
      else
        LinkINode(volume, directory, made->second, name);
      return made->second;
    }
  }
  TINodeNo n;
  if (S_ISREG(st.st_mode)) {
    DebugLog("File : " + name, dlMedium);
    CheckFileFitsVolume(volume, st.st_size, path, std::min<int64_t>(st.st_size, int64_t{st.st_blocks} * 512));
    n = MakeFile(volume, directory, name, path, &st, existing, progress, session);
  } else {
    n = MakeSpecial(volume, directory, name, path, st, existing, progress, session);
  }
  if (linked && n)
    session.Made[key] = n;
  return n;
}

TPresent NamesIn(TLinuxPartition& volume, TINodeNo directory)
{
  TPresent present;
  TEntryList entries;
  TINode dir(volume, directory);
  TDirectory(volume, dir).ReadEntries(entries);
  for (const auto& entry : entries)
    present.emplace(entry.Name, entry.InodeNumber);
  return present;
}

void ImportFolderContents(TINode& directory, const std::string& hostPath, const struct stat* own,
                          ISavingProgress* progress, TImportSession& session)
{
  TLinuxPartition& volume = directory.Volume;
  if (progress)
    progress->BeginFile(hostPath, 1);
  // The mode at once: a folder never stays without one, whatever happens below.
  if (own)
    TakeFolder(directory, *own, session);

  TFileList list;
  list.Attributes = 63;
  list.Scan(HostChildPath(hostPath, "*.*"));
  if (list.ScanError())
    DebugLog("IO Error " + std::to_string(list.ScanError()) + " in ImportDirectory '" + hostPath + "'", dlOff);

  std::vector<std::pair<std::string, struct stat>> items;
  for (int i = 0; i < list.Count(); ++i) {
    const TFileData& item = list.Items(i);
    if (item.Name == "." || item.Name == "..")
      continue;
    struct stat st;
    const std::string path = HostChildPath(hostPath, item.Name);
    if (::lstat(path.c_str(), &st) != 0) {
      DebugLog("IO Error " + std::to_string(errno) + " in ImportDirectory '" + path + "'", dlOff);
      continue;
    }
    items.emplace_back(item.Name, st);
  }
  if (progress)
    progress->AddFiles(static_cast<int>(std::count_if(items.begin(), items.end(), [&](const auto& item) {
      return Importable(item.second, session);
    })));

  // A name the directory already holds is refused (or replaced); the import goes on.
  const TPresent present = NamesIn(volume, directory.InodeNumber);
  try {
    for (const auto& [name, st] : items) {
      auto there = present.find(name);
      ImportItem(volume, directory.InodeNumber, name, HostChildPath(hostPath, name), st,
                 there == present.end() ? TINodeNo() : there->second, progress, session);
    }
  } catch (...) {
    if (own)
      TakeFolder(directory, *own, session);
    throw;
  }
  // Last, since every entry added above stamped the directory anew.
  if (own && !TakeFolder(directory, *own, session))
    WarnClamped(directory, hostPath);
}

} // namespace

TImportSession::TImportSession(TImportOptions options) : TImportSession(std::move(options), ::geteuid() == 0) {}

TImportSession::TImportSession(TImportOptions options, bool privileged)
  : Options(std::move(options)), Privileged(privileged), KeepsHostOwners(Options.Archive && !Options.Owner && privileged),
    KeepsSetId(Options.Archive && privileged)
{
}

void CheckFileFitsVolume(TLinuxPartition& volume, int64_t size, const std::string& hostFileName, int64_t allocated)
{
  const uint64_t bytes = static_cast<uint64_t>(size);
  if (!volume.Geometry().HasLargeFiles()) {
    if (bytes >= (uint64_t(1) << 31))
      throw EEngineError("'" + hostFileName +
                         "' is too big for this volume: a revision 0 volume holds files below 2 GiB");
    return;
  }
  const uint64_t blockSize = static_cast<uint64_t>(volume.Geometry().BlockSize());
  const uint64_t blocks = (bytes + blockSize - 1) / blockSize;
  const uint64_t used = allocated < 0 ? blocks : (static_cast<uint64_t>(allocated) + blockSize - 1) / blockSize;
  const TNewFileMapSizes map = NewFileMapSizes(volume, used);
  const bool beyondMap = blocks > map.MaxBlocks;
  const bool beyondCount = (used + map.MapBlocks) * (blockSize / 512) > 0xFFFFFFFFull;
  if (beyondMap || beyondCount)
    throw EEngineError("'" + hostFileName + "' is too big for a file with this block size");
}

bool ImportData(TINode& inode, const std::string& hostFileName, ISavingProgress* progress)
{
  bool held = true;
  TLinuxPartition& volume = inode.Volume;
  const int blockSize = volume.Geometry().BlockSize();
  const uint64_t bs = static_cast<uint64_t>(blockSize);
  TBinaryFile host(hostFileName);
  try {
    host.Open(bfReadOnly);
    const int64_t size = host.Size();
    uint32_t mode = 0;
    time_t mtime = 0;
    int64_t unused = 0;
    const bool described = HostDescribe(host.Descriptor(), &mode, &mtime, &unused);
    const auto runs = DataRuns(host.Descriptor(), size);
    int64_t data = 0;
    for (const auto& [begin, end] : runs)
      data += end - begin;
    CheckFileFitsVolume(volume, size, hostFileName, data);
    if (progress)
      progress->BeginFile(hostFileName, static_cast<int>(data / blockSize)); // blocks that hold data
    inode.Truncate();
    // Page-aligned: the kernel copies into such a buffer several times faster.
    const uint64_t chunkBytes = std::max<uint64_t>(bs, ChunkBytes / bs * bs);
    TAlignedBuffer chunk(static_cast<size_t>(chunkBytes));
    uint64_t next = 0; // the first block not yet taken
    for (const auto& [begin, end] : runs) {
      for (uint64_t n = std::max(next, static_cast<uint64_t>(begin) / bs); n * bs < static_cast<uint64_t>(end);) {
        const uint64_t count = std::min<uint64_t>(chunkBytes / bs, (static_cast<uint64_t>(end) - n * bs + bs - 1) / bs);
        FillBlocks(inode, host.Descriptor(), chunk.Data(), TFileBlock(n), count, static_cast<uint64_t>(size));
        n += count;
        next = n;
        if (progress)
          progress->StepFileBy(count);
      }
    }
    inode.Modified = true;
    inode.SetSize(static_cast<uint64_t>(size));
    if (described)
      held = TakeHostAttributes(inode, S_IFREG_TYPE, mode, mtime);
  } catch (const EInOutError& e) {
    DebugLog("IO Error " + std::to_string(e.Code) + " in ImportData '" + hostFileName + "'", dlOff);
  }
  return held;
}

TINodeNo ImportHostFile(TLinuxPartition& volume, TINodeNo directory, const std::string& name,
                        const std::string& hostFileName, ISavingProgress* progress)
{
  TImportSession session;
  return MakeFile(volume, directory, LastComponent(name), hostFileName, nullptr, TINodeNo(0), progress, session);
}

TINodeNo ImportHostEntry(TLinuxPartition& volume, TINodeNo directory, const std::string& name,
                         const std::string& hostPath, ISavingProgress* progress, TImportSession& session)
{
  struct stat st;
  // A link named on its own is taken as a link (made in archive mode, else
  // passed over), never followed unless asked, as cp -R does.
  const int got = session.Options.FollowNamedLinks ? ::stat(hostPath.c_str(), &st) : ::lstat(hostPath.c_str(), &st);
  if (got != 0)
    throw EEngineError("'" + hostPath + "': " + std::strerror(errno));
  const std::string leaf = LastComponent(name);
  const TPresent present = NamesIn(volume, directory);
  auto there = leaf == "." || leaf == ".." ? present.end() : present.find(leaf);
  if (there != present.end() && !session.Options.Replace)
    throw EEngineError("An entry named \"" + leaf + "\" already exists");
  return ImportItem(volume, directory, leaf, hostPath, st, there == present.end() ? TINodeNo() : there->second, progress,
                    session);
}

void ImportDirectory(TINode& directory, const std::string& hostPath, ISavingProgress* progress, TImportSession& session)
{
  // The contents of hostPath go straight into directory, with no folder made for hostPath itself.
  // stat follows a link given here. If it fails, the directory keeps its own mode, owner and
  // times, and the scan is still tried.
  struct stat st;
  const bool described = ::stat(hostPath.c_str(), &st) == 0;
  ImportFolderContents(directory, hostPath, described ? &st : nullptr, progress, session);
}

void ImportDirectory(TINode& directory, const std::string& hostPath, ISavingProgress* progress)
{
  TImportSession session;
  ImportDirectory(directory, hostPath, progress, session);
}
