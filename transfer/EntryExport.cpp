#include "transfer/EntryExport.h"

#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/EscapedText.h"
#include "platform/ErrorCodes.h"
#include "platform/HostDirectory.h"
#include "platform/HostMetadata.h"
#include "files/FileData.h"
#include "files/INode.h"
#include "files/INodeContents.h"
#include "transfer/ExportData.h"
#include "transfer/HostNames.h"
#include "transfer/RecordedFile.h"
#include "transfer/SavingProgress.h"
#include "transfer/TreeExport.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>

namespace {

const char* KindName(uint16_t type)
{
  switch (type) {
  case S_IFLNK_TYPE: return "symbolic link";
  case S_IFIFO_TYPE: return "fifo";
  case S_IFSOCK_TYPE: return "socket";
  case S_IFCHR_TYPE: return "character device";
  case S_IFBLK_TYPE: return "block device";
  default: return "special file";
  }
}

std::string Counted(int n, const char* one, const char* many)
{
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// An entry made under a temporary name beside target, renamed over it once
// it holds everything: what was at target is replaced, never written into.
class TPlacedEntry
{
public:
  TPlacedEntry(const std::string& target, const std::function<bool(const std::string&)>& make) : Target(target)
  {
    for (int attempt = 0; attempt < 100; ++attempt) {
      Path = TemporaryNameBeside(target);
      if (make(Path))
        return;
      if (LastErrno() != EEXIST)
        break;
    }
    Path.clear();
    Raise("create");
  }
  ~TPlacedEntry()
  {
    if (!Path.empty())
      HostRemoveEntry(Path);
  }
  TPlacedEntry(const TPlacedEntry&) = delete;
  TPlacedEntry& operator=(const TPlacedEntry&) = delete;

  const std::string& Name() const { return Path; }

  void RenameInto()
  {
    if (!HostRenameOver(Path, Target))
      Raise("create");
    Path.clear();
  }

private:
  [[noreturn]] void Raise(const std::string& what) const
  {
    const uint32_t code = GetLastError();
    throw EInOutError("Can't " + what + " '" + Target + "': " + ErrorText(code, LastErrno()), code);
  }
  const std::string& Target;
  std::string Path;
};

// Files up to this size are read into memory for the pool; larger ones are
// copied by the kernel on the caller's thread.
constexpr uint64_t PooledBytes = 1 << 20;

} // namespace

// A small file read from the volume, written and named on a pool thread.
class TEntryExport::TFileJob : public IExportJob
{
public:
  TFileJob(TEntryExport& owner, const std::string& target) : Owner(owner), Target(target) {}

  void Run() override
  {
    Refused = File.WriteTo(Target);
    File = TRecordedFile(); // the bytes go now, not when the job is reported
  }
  void Report() override
  {
    Owner.Facts.Note(Refused);
    Owner.Writing.erase(Target);
  }
  size_t HeldBytes() const override { return File.HeldBytes() + Target.size() + 256; }

  TRecordedFile File;

private:
  TEntryExport& Owner;
  const std::string Target;
  std::vector<std::string> Refused;
};

// A folder's permissions and time, or its archive facts, after its contents.
class TEntryExport::TFolderJob : public IExportJob
{
public:
  TFolderJob(TEntryExport& owner, TINode& inode, const std::string& path) : Owner(owner), Path(path)
  {
    if (owner.IsArchive)
      Archive = owner.Facts.Of(inode);
    Mode = inode.Rec.i_mode();
    MTime = static_cast<time_t>(inode.Large().ModificationTime().Seconds);
  }

  void Run() override
  {
    if (Archive)
      Refused = THostFacts::Put(*Archive, Path);
    else
      FinishHostFolder(Path, Mode, MTime);
  }
  void Report() override { Owner.Facts.Note(Refused); }

private:
  TEntryExport& Owner;
  const std::string Path;
  std::optional<TEntryFacts> Archive;
  uint32_t Mode = 0;
  time_t MTime = 0;
  std::vector<std::string> Refused;
};

TEntryExport::TEntryExport(bool archive, bool asText, ISavingProgress* progress, unsigned threads)
  : IsArchive(archive), AsText(asText), Progress(progress), Pool(threads)
{
}

void TEntryExport::Await(const std::string& path)
{
  if (Writing.count(path))
    Complete();
}

void TEntryExport::Complete()
{
  try {
    Pool.Settle();
  } catch (...) {
    Writing.clear();
    throw;
  }
  Writing.clear();
}

std::vector<std::string> TEntryExport::Summary() const
{
  std::vector<std::string> lines;
  if (Passed.Count() > 0)
    lines.push_back(Passed.Sentence());
  if (Facts.Refused() > 0)
    lines.push_back(Counted(Facts.Refused(), "owner, mode, time or attribute", "owners, modes, times or attributes") +
                    " not kept: the host refused them");
  return lines;
}

bool TEntryExport::Makes(uint16_t mode) const
{
  switch (mode & S_IFMT_MASK) {
  case S_IFREG_TYPE: return true;
  case S_IFLNK_TYPE:
  case S_IFIFO_TYPE: return IsArchive;
  case S_IFCHR_TYPE:
  case S_IFBLK_TYPE: return IsArchive && Facts.KeepsOwners();
  default: return false; // a socket lives only while its program does
  }
}

bool TEntryExport::Export(TLinuxPartition& volume, TINodeNo n, const std::string& hostPath)
{
  // Two entries of one name (a damaged folder): the later one replaces the
  // earlier as it would one file at a time.
  Await(hostPath);
  try {
    TINode inode(volume, n);
    const uint16_t type = inode.Rec.FileType();
    if (type == S_IFDIR_TYPE)
      return true; // the walk's own
    if (!Makes(type)) {
      Passed.Add(KindName(type));
      return true;
    }
    if (type == S_IFREG_TYPE)
      return ExportFile(inode, hostPath);
    MakeSpecial(inode, hostPath);
    return true;
  } catch (...) {
    Complete(); // an earlier file's failure is the one one file at a time would have met
    throw;
  }
}

bool TEntryExport::ExportFile(TINode& inode, const std::string& hostPath)
{
  if (LinkToFirst(inode, hostPath))
    return true;
  THostFacts* archive = IsArchive ? &Facts : nullptr;
  if (inode.Size() > PooledBytes) {
    if (!ExportData(inode, hostPath, Progress, AsText, archive))
      return false;
  } else {
    auto job = std::make_unique<TFileJob>(*this, hostPath);
    if (!job->File.Record(inode, hostPath, Progress, AsText, archive))
      return false;
    Writing.insert(hostPath);
    Pool.Add(std::move(job), HostFolderOf(hostPath));
  }
  Remember(inode, hostPath);
  return true;
}

// A later name of an inode already exported becomes a hard link to the first.
bool TEntryExport::LinkToFirst(TINode& inode, const std::string& hostPath)
{
  if (!IsArchive || inode.Rec.i_links_count() < 2)
    return false;
  const auto it = Exported.find({&inode.Volume, inode.InodeNumber});
  if (it == Exported.end())
    return false;
  const std::string& first = it->second;
  Complete(); // the first name may still be being written
  if (Progress)
    Progress->BeginFile(hostPath, 0);
  TPlacedEntry link(hostPath, [&first](const std::string& path) { return HostMakeHardLink(first, path); });
  link.RenameInto();
  return true;
}

void TEntryExport::Remember(TINode& inode, const std::string& hostPath)
{
  if (IsArchive && inode.Rec.i_links_count() > 1)
    Exported.emplace(std::make_pair(&inode.Volume, inode.InodeNumber), hostPath);
}

void TEntryExport::MakeSpecial(TINode& inode, const std::string& hostPath)
{
  if (LinkToFirst(inode, hostPath))
    return;
  std::function<bool(const std::string&)> make;
  const uint16_t type = inode.Rec.FileType();
  if (type == S_IFLNK_TYPE) {
    const std::string target = SymbolicLinkTarget(inode);
    // The host's call takes a C string: an empty target or a zero byte cannot be.
    if (target.empty() || target.find('\0') != std::string::npos) {
      DebugLog("Not exported: the symbolic link '" + EscapedText(hostPath) + "' has no usable target", dlLow);
      Passed.Add("symbolic link");
      return;
    }
    make = [target](const std::string& path) { return HostMakeSymbolicLink(target, path); };
  } else if (type == S_IFIFO_TYPE) {
    make = HostMakeFifo;
  } else {
    const TDeviceNumber device = DeviceNumberOf(inode);
    make = [device, type](const std::string& path) {
      return HostMakeDevice(path, type == S_IFCHR_TYPE, device.Major, device.Minor);
    };
  }
  if (Progress)
    Progress->BeginFile(hostPath, 0);
  TPlacedEntry entry(hostPath, make);
  Facts.Keep(inode, entry.Name());
  entry.RenameInto();
  Remember(inode, hostPath);
}

void TEntryExport::FinishFolder(TLinuxPartition& volume, TINodeNo n, const std::string& path)
{
  TINode inode(volume, n);
  Pool.AddAfterAll(std::make_unique<TFolderJob>(*this, inode, path));
}
