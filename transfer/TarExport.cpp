#include "transfer/TarExport.h"

#include "volume/DebugLog.h"
#include "volume/EngineError.h"
#include "volume/EscapedText.h"
#include "volume/LinuxPartition.h"
#include "files/INodeContents.h"
#include "files/ExtendedAttributes.h"
#include "files/FileData.h"
#include "files/FileMap.h"
#include "files/INode.h"
#include "files/InlineData.h"
#include "files/LargeINode.h"
#include "transfer/SavingProgress.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <vector>

namespace {

constexpr size_t ZeroChunk = 1 << 20;

// An archive entry for as long as it is being written.
class TArchiveEntry
{
public:
  // Owning the entry here frees it on every way out, also when Write raises.
  TArchiveEntry() : Entry(archive_entry_new()) {}
  ~TArchiveEntry() { archive_entry_free(Entry); }
  // A copy would free the same entry twice.
  TArchiveEntry(const TArchiveEntry&) = delete;
  TArchiveEntry& operator=(const TArchiveEntry&) = delete;
  operator archive_entry*() const { return Entry; }

private:
  archive_entry* Entry;
};

// With position 0, rfind can match at the start only, so the rest of the text is not searched.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Joins width bytes, lowest first: the bytes 34 12 (hex) give 0x1234. The cast to uint8_t keeps a
// byte above 127 from being sign-extended over the higher ones. There is no bounds check here, so
// callers check the length beforehand.
uint32_t Get(const std::string& bytes, size_t at, size_t width)
{
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i)
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

// A POSIX ACL in the host's attribute form (version 2: a tag, permissions and
// an id in 8 bytes an entry) as the archive's own entries, which tar --acls
// and bsdtar give back; false for a value that is not one.
bool AddAcl(archive_entry* entry, const std::string& value, int type)
{
  // Four bytes of version, then whole entries of 8: a value of 28 bytes holds three entries, one
  // of 30 is refused. The length is tested first because Get would otherwise read past a short
  // value.
  if (value.size() < 4 || (value.size() - 4) % 8 != 0 || Get(value, 0, 4) != 2)
    return false;
  for (size_t at = 4; at < value.size(); at += 8) {
    const uint32_t tag = Get(value, at, 2), perm = Get(value, at + 2, 2), id = Get(value, at + 4, 4);
    int archiveTag = 0;
    switch (tag) {
    case 0x01: archiveTag = ARCHIVE_ENTRY_ACL_USER_OBJ; break;
    case 0x02: archiveTag = ARCHIVE_ENTRY_ACL_USER; break;
    case 0x04: archiveTag = ARCHIVE_ENTRY_ACL_GROUP_OBJ; break;
    case 0x08: archiveTag = ARCHIVE_ENTRY_ACL_GROUP; break;
    case 0x10: archiveTag = ARCHIVE_ENTRY_ACL_MASK; break;
    case 0x20: archiveTag = ARCHIVE_ENTRY_ACL_OTHER; break;
    default: return false;
    }
    const int permset = (perm & 4 ? ARCHIVE_ENTRY_ACL_READ : 0) | (perm & 2 ? ARCHIVE_ENTRY_ACL_WRITE : 0) |
                        (perm & 1 ? ARCHIVE_ENTRY_ACL_EXECUTE : 0);
    // Only entries for a particular user or group carry an id that means something; the others get
    // -1.
    const bool named = tag == 0x02 || tag == 0x08;
    if (archive_entry_acl_add_entry(entry, type, permset, archiveTag, named ? static_cast<int>(id) : -1, nullptr) !=
        ARCHIVE_OK)
      return false;
  }
  return true;
}

// The file's stored runs in bytes (offset, length), for the sparse map; holes
// and unwritten runs lie between them.
class TDataRuns : public TFileMapPolicy
{
public:
  explicit TDataRuns(uint64_t blockSize) : BlockSize(blockSize) {}

  bool VisitsZeroDirect() const override { return true; }
  uint64_t Leaf(TBlockNo, uint64_t remaining) override
  {
    const uint64_t bytes = std::min(BlockSize, remaining);
    // Neighbouring blocks grow one run instead of adding a map entry each. With 4096-byte blocks,
    // a block, a hole of 4096 and a last block with 1808 bytes remaining give the runs (0, 4096)
    // and (8192, 1808).
    if (!Runs.empty() && Runs.back().first + Runs.back().second == Offset)
      Runs.back().second += bytes;
    else if (bytes > 0)
      Runs.emplace_back(Offset, bytes);
    // Leaf and Hole both advance Offset, so the walk has to report blocks and holes in file order.
    Offset += bytes;
    return bytes;
  }
  uint64_t Hole(uint64_t bytes) override
  {
    Offset += bytes;
    return bytes;
  }

  std::vector<std::pair<uint64_t, uint64_t>> Runs;

private:
  const uint64_t BlockSize;
  uint64_t Offset = 0;
};

// The data into the archive; holes as zeros the sparse map leaves out (the
// pax writer counts them off without storing them).
class TArchiveSink : public TDataSink
{
public:
  TArchiveSink(archive* a, ISavingProgress* progress, uint64_t blockSize)
    : Archive(a), Progress(progress), BlockSize(blockSize)
  {
  }

  void Write(const uint8_t* data, size_t count) override
  {
    Put(data, count);
    if (Progress)
      Progress->StepFile();
  }
  bool SkipsHoles() const override { return true; }
  void Skip(uint64_t bytes) override
  {
    // One block of zeros serves every hole: a hole of 2.5 MiB goes out as 1, 1 and 0.5 MiB. The
    // zeros have to be sent because the size in the header counts the holes too.
    static const std::vector<uint8_t> zeros(ZeroChunk, 0);
    for (uint64_t done = 0; done < bytes;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(ZeroChunk, bytes - done));
      Put(zeros.data(), n);
      done += n;
    }
    // Rounded up, so that a hole ending within a block still counts that block: 5000 bytes in
    // blocks of 4096 are 2 steps.
    if (Progress)
      Progress->StepFileBy((bytes + BlockSize - 1) / BlockSize);
  }
  bool Cancelled() override
  {
    // Once true the answer stays true and Progress is not asked again, so Entry can read it after
    // the copy.
    WasCancelled = WasCancelled || (Progress && Progress->Cancelled());
    return WasCancelled;
  }

  bool Failed = false;
  bool WasCancelled = false;

private:
  void Put(const uint8_t* data, size_t count)
  {
    // A failure is only remembered here and later data is dropped; Entry raises it after
    // ReadINodeData returns.
    if (!Failed && archive_write_data(Archive, data, count) < 0)
      Failed = true;
  }
  archive* Archive;
  ISavingProgress* Progress;
  const uint64_t BlockSize;
};

// libarchive 3.6 writes a time before 1970 with nanoseconds as its whole
// seconds toward minus infinity and then the fraction ("-86401.999999995"
// for -86400.000000005 s), which GNU tar reads 2 s off. pax wants the
// decimal value itself, the fraction toward zero: that is what libarchive
// prints when given the seconds one up and the nanoseconds counted back.
void SetTime(archive_entry* entry, void (*set)(archive_entry*, time_t, long), const TINodeTime& t)
{
  if (t.Seconds < 0 && t.Nanoseconds > 0)
    set(entry, static_cast<time_t>(t.Seconds + 1), static_cast<long>(1000000000 - t.Nanoseconds));
  else
    set(entry, static_cast<time_t>(t.Seconds), static_cast<long>(t.Nanoseconds));
}

} // namespace

TTarExport::TTarExport(int fd, const std::string& shown, ISavingProgress* progress)
  : Archive(archive_write_new()), Shown(shown), Progress(progress)
{
  // Without an archive object there is no error text for Raise to fetch, so this case has its own
  // message.
  if (!Archive)
    throw EInOutError("Can't write the archive '" + Shown + "': out of memory", ENOMEM);
  // pax: owners, times with nanoseconds, long names and sizes, attributes and
  // sparse files all have records of their own; attributes only in the
  // records GNU tar reads too (it warns of libarchive's own).
  if (archive_write_set_format_pax(Archive) != ARCHIVE_OK ||
      archive_write_set_format_option(Archive, "pax", "xattrheader", "SCHILY") != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(Archive, 1) != ARCHIVE_OK ||
      archive_write_open_fd(Archive, fd) != ARCHIVE_OK)
    Raise();
}

TTarExport::~TTarExport() { archive_write_free(Archive); }

void TTarExport::Raise() const
{
  // The number and text are those of the archive's latest error, so this has to be called right
  // after the call that failed. The text may be null.
  const int error = archive_errno(Archive);
  const char* text = archive_error_string(Archive);
  throw EInOutError("Can't write the archive '" + Shown + "': " + (text ? text : "unknown error"),
                    static_cast<uint32_t>(error));
}

void TTarExport::Close()
{
  // Once a close has succeeded, further calls do nothing.
  if (!Closed && archive_write_close(Archive) != ARCHIVE_OK)
    Raise();
  Closed = true;
}

void TTarExport::Header(TINode& inode, archive_entry* entry)
{
  const TLargeINode large = inode.Large();
  archive_entry_set_mode(entry, inode.Rec.i_mode());
  archive_entry_set_uid(entry, large.Uid());
  archive_entry_set_gid(entry, large.Gid());
  SetTime(entry, archive_entry_set_mtime, large.ModificationTime());
  SetTime(entry, archive_entry_set_atime, large.AccessTime());
  // The archive keeps every attribute a user may need back, ACLs as the
  // archive's ACL records (an ACL that is not one stays an attribute); the
  // volume's own ("system.data") stay behind.
  for (const TExtendedAttribute& x : ExtendedAttributes(inode)) {
    if (x.Name == "system.posix_acl_access" && AddAcl(entry, x.Value, ARCHIVE_ENTRY_ACL_TYPE_ACCESS))
      continue;
    if (x.Name == "system.posix_acl_default" && AddAcl(entry, x.Value, ARCHIVE_ENTRY_ACL_TYPE_DEFAULT))
      continue;
    if (StartsWith(x.Name, "user.") || StartsWith(x.Name, "trusted.") || StartsWith(x.Name, "security.") ||
        StartsWith(x.Name, "system.posix_acl_"))
      archive_entry_xattr_add_entry(entry, x.Name.c_str(), x.Value.data(), x.Value.size());
  }
}

void TTarExport::Write(archive_entry* entry)
{
  // libarchive's codes get lower as they get worse, so a warning passes and only ARCHIVE_FAILED
  // and ARCHIVE_FATAL raise.
  if (archive_write_header(Archive, entry) < ARCHIVE_WARN)
    Raise();
}

void TTarExport::Folder(TLinuxPartition& volume, TINodeNo n, const std::string& name)
{
  TINode inode(volume, n);
  TArchiveEntry entry;
  archive_entry_copy_pathname(entry, name.c_str());
  Header(inode, entry);
  Write(entry);
}

bool TTarExport::Entry(TLinuxPartition& volume, TINodeNo n, const std::string& name)
{
  TINode inode(volume, n);
  const uint16_t type = inode.Rec.FileType();
  if (type == S_IFSOCK_TYPE || type == S_IFDIR_TYPE ||
      (type != S_IFREG_TYPE && type != S_IFLNK_TYPE && type != S_IFIFO_TYPE && type != S_IFCHR_TYPE && type != S_IFBLK_TYPE)) {
    if (type != S_IFDIR_TYPE)
      Passed.Add(type == S_IFSOCK_TYPE ? "socket" : "special file");
    return true;
  }
  TArchiveEntry entry;
  archive_entry_copy_pathname(entry, name.c_str());
  Header(inode, entry);
  const auto key = std::make_pair(static_cast<const TLinuxPartition*>(&volume), n);
  if (inode.Rec.i_links_count() > 1) {
    const auto it = Written.find(key);
    if (it != Written.end()) {
      archive_entry_copy_hardlink(entry, it->second.c_str());
      archive_entry_set_size(entry, 0);
      Write(entry);
      return true;
    }
  }
  if (type == S_IFLNK_TYPE) {
    const std::string target = SymbolicLinkTarget(inode);
    if (target.empty() || target.find('\0') != std::string::npos) {
      DebugLog("Not exported: the symbolic link '" + EscapedText(name) + "' has no usable target", dlLow);
      Passed.Add("symbolic link");
      return true;
    }
    archive_entry_copy_symlink(entry, target.c_str());
  } else if (type == S_IFCHR_TYPE || type == S_IFBLK_TYPE) {
    const TDeviceNumber device = DeviceNumberOf(inode);
    archive_entry_set_rdevmajor(entry, device.Major);
    archive_entry_set_rdevminor(entry, device.Minor);
  }
  bool finished = true;
  if (type == S_IFREG_TYPE) {
    const uint64_t size = inode.Size();
    const uint64_t blockSize = static_cast<uint64_t>(volume.Geometry().BlockSize());
    archive_entry_set_size(entry, static_cast<la_int64_t>(size));
    if (inode.HasDataBlocks() && !KeepsDataInline(inode)) {
      TDataRuns runs(blockSize);
      WalkFileMap(inode, runs);
      uint64_t stored = 0;
      for (const auto& [offset, length] : runs.Runs)
        stored += length;
      if (stored < size) {
        for (const auto& [offset, length] : runs.Runs)
          archive_entry_sparse_add_entry(entry, static_cast<la_int64_t>(offset), static_cast<la_int64_t>(length));
        // A file without one stored byte is sparse too: an empty run at its
        // end, as GNU tar writes one (without any, libarchive stores zeros).
        if (runs.Runs.empty())
          archive_entry_sparse_add_entry(entry, static_cast<la_int64_t>(size), 0);
      }
    }
    if (Progress)
      Progress->BeginFile(name, static_cast<int>(size / blockSize));
    Write(entry);
    TArchiveSink sink(Archive, Progress, blockSize);
    ReadINodeData(inode, sink);
    if (sink.Failed)
      Raise();
    finished = !sink.WasCancelled;
  } else {
    if (Progress)
      Progress->BeginFile(name, 0);
    Write(entry);
  }
  if (inode.Rec.i_links_count() > 1)
    Written.emplace(key, name);
  return finished;
}
