// export and import: the explorer's data copies between a volume and the host.
#include "cli/Actions.h"
#include "cli/CliError.h"
#include "cli/FileGate.h"
#include "cli/PathLookup.h"
#include "cli/Signals.h"
#include "cli/TerminalProgress.h"
#include "cli/Volume.h"
#include "volume/EngineError.h"
#include "platform/ErrorCodes.h"
#include "platform/HostDirectory.h"
#include "files/Directory.h"
#include "files/INode.h"
#include "cli/CliLog.h"
#include "files/Namespace.h"
#include "transfer/EntryExport.h"
#include "transfer/TarExport.h"
#include "transfer/HostNames.h"
#include "transfer/ImportData.h"
#include "transfer/TreeExport.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The name of an entry in a tar archive: the walk's path below ".".
std::string ArchiveName(const std::string& path) { return path.rfind("./", 0) == 0 ? path.substr(2) : path; }

// The volume itself, for the export walk: a directory's entries that are not
// folders, then its subdirectories, in disk order, as the explorer's directory
// export goes; what the entries become is the export's (TEntryExport), or
// entries of an archive (TTarExport, whose paths start at "."). The entries
// of each directory are added to the progress as it is reached; a cancel (the
// progress says when) stops at the file being written. Merging, folders that
// exist are written into (never a link to one).
class TVolumeTree
{
public:
  using TNode = TDirEntry;

  TVolumeTree(TLinuxPartition& volume, TEntryExport& entries, TTarExport* tar, bool merge, ISavingProgress* progress)
    : Partition(volume), Entries(entries), Tar(tar), Merge(merge), Progress(progress)
  {
  }

  const TDirEntry* Entry(const TDirEntry& entry) { return &entry; }

  std::vector<TDirEntry> ExportFiles(const TDirEntry& directory, const std::string& folder)
  {
    TEntryList entries;
    {
      TINode dir(Partition, directory.InodeNumber);
      TDirectory(Partition, dir).ReadEntries(entries);
    }
    // The top folder is "./", so that tar gives the root its mode, owner and time too.
    if (Tar)
      Tar->Folder(Partition, directory.InodeNumber, folder == "." ? "./" : ArchiveName(folder));
    std::vector<TDirEntry> files, directories;
    for (const TDirEntry& e : entries) {
      if (e.Name == "." || e.Name == "..")
        continue;
      (TINode(Partition, e.InodeNumber).Rec.IsDirectory() ? directories : files).push_back(e);
    }
    if (Progress)
      Progress->AddFiles(static_cast<int>(files.size()));
    for (const TDirEntry& e : files)
      if (!File(e, folder))
        return {};
    return directories;
  }

  TLinuxPartition& Volume(const TDirEntry&) { return Partition; }

  void MakeFolder(const std::string& path)
  {
    struct stat st;
    if (Tar || (Merge && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
      return;
    if (!HostCreateDirectory(path))
      throw ECliError(SystemErrorLine(path, GetLastError(), LastErrno()));
  }

  void FinishFolder(const TDirEntry&, TINodeNo n, const std::string& path)
  {
    if (!Tar)
      Entries.FinishFolder(Partition, n, path);
  }

  // False when cancelled.
  bool File(const TDirEntry& file, const std::string& folder)
  {
    if (!ExportableName(file.Name, file.InodeNumber))
      return true;
    const std::string path = HostChildPath(folder, file.Name);
    if (WasCancelled || !(Tar ? Tar->Entry(Partition, file.InodeNumber, ArchiveName(path))
                              : Entries.Export(Partition, file.InodeNumber, path))) {
      WasCancelled = true;
      return false;
    }
    ++Saved;
    return true;
  }

  bool Cancelled() const { return WasCancelled || (Progress && Progress->Cancelled()); }

  int Saved = 0;

private:
  TLinuxPartition& Partition;
  TEntryExport& Entries;
  TTarExport* Tar;
  const bool Merge;
  ISavingProgress* Progress;
  bool WasCancelled = false;
};

// Ctrl-C, SIGTERM or SIGHUP during an export is a cancel: the file being
// read is left out, the files already read are finished, the walk ends, and
// the signal takes effect after. An import finishes the path it is on and
// stops before the next. The terminal's progress line, if there is one,
// shows the rest.
class TInterruptibleProgress : public ISavingProgress
{
public:
  TInterruptibleProgress() : Shown(MakeTerminalProgress()) { HoldSignals(); }

  void BeginSaving(int fileCount) override { if (Shown) Shown->BeginSaving(fileCount); }
  void BeginFile(const std::string& name, int blockCount) override
  {
    PassFileGate();
    if (Shown)
      Shown->BeginFile(name, blockCount);
  }
  void StepFile() override { if (Shown) Shown->StepFile(); }
  void StepFileBy(uint64_t count) override { if (Shown) Shown->StepFileBy(count); }
  void AddFiles(int count) override { if (Shown) Shown->AddFiles(count); }
  bool Cancelled() override { return SignalHeld(); }

private:
  std::unique_ptr<ISavingProgress> Shown;
};

void RequireHostFolder(const std::string& path)
{
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    throw ECliError(path + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode))
    throw ECliError(path + ": " + std::strerror(ENOTDIR));
}

// Standard input as a host file: itself when it is one, else a copy in a
// temporary file (the import needs the size before the first block), with
// the permissions a new file gets from the umask. Removed when done.
class TStandardInput
{
public:
  TStandardInput()
  {
    struct stat st;
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
      Path = "/dev/stdin";
      return;
    }
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/zarnfeld-stdin-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
      throw ECliError(pattern + ": " + std::strerror(errno));
    Path = Temporary = pattern;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    bool copied = ::fchmod(fd, 0666 & ~mask) == 0;
    char buffer[1 << 16];
    for (ssize_t n; copied && (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR)
        continue;
      copied = n > 0 && ::write(fd, buffer, static_cast<size_t>(n)) == n;
    }
    const int error = errno;
    ::close(fd);
    if (!copied)
      throw ECliError("standard input: " + std::string(std::strerror(error)));
  }
  ~TStandardInput()
  {
    if (!Temporary.empty())
      ::unlink(Temporary.c_str());
  }
  TStandardInput(const TStandardInput&) = delete;
  TStandardInput& operator=(const TStandardInput&) = delete;

  std::string Path;

private:
  std::string Temporary;
};

// A regular host file into the directory under name.
void ImportFile(TLinuxPartition& volume, TINodeNo directory, const std::string& hostPath, const std::string& name,
                ISavingProgress* progress, TImportSession& session)
{
  // A file that cannot be read is named with the reason, before any entry is made.
  if (::access(hostPath.c_str(), R_OK) != 0)
    throw ECliError(hostPath + ": " + std::strerror(errno));
  // 0: the reason is in the log, held as an error.
  ImportHostEntry(volume, directory, name, hostPath, progress, session);
}

// "- NAME": standard input into the directory as NAME.
void ImportStandardInput(TLinuxPartition& volume, TINodeNo directory, const std::string& name,
                         ISavingProgress* progress, TImportSession& session)
{
  if (!IsSafeHostName(name) || name == "." || name == "..")
    throw ECliError("standard input: '" + name + "' cannot be an entry name");
  TStandardInput input;
  struct stat st;
  if (::stat(input.Path.c_str(), &st) != 0)
    throw ECliError("standard input: " + std::string(std::strerror(errno)));
  // Followed: a file given as standard input is named /dev/stdin, a link.
  TImportSession plain(TImportOptions{false, session.Options.Replace, session.Options.Owner, true});
  ImportHostEntry(volume, directory, name, input.Path, progress, plain);
}

// One HOSTPATH into the directory: a file or a whole tree, as the explorer's
// two import commands copy them. A link is followed only with -H; else it is
// made as a link (-a) or passed over, as links inside a tree.
void ImportOne(TLinuxPartition& volume, TINodeNo directory, const std::string& hostPath, ISavingProgress* progress,
               TImportSession& session)
{
  struct stat st;
  const bool follow = session.Options.FollowNamedLinks;
  if ((follow ? ::stat(hostPath.c_str(), &st) : ::lstat(hostPath.c_str(), &st)) != 0)
    throw ECliError(hostPath + ": " + std::strerror(errno));
  const std::string name = HostBaseName(hostPath);
  if (name.empty())
    throw ECliError(hostPath + ": the root of the host filesystem cannot be imported: name a folder inside it");
  if (S_ISREG(st.st_mode))
    ImportFile(volume, directory, hostPath, name, progress, session);
  else if (S_ISDIR(st.st_mode) || session.Options.Archive || S_ISLNK(st.st_mode))
    ImportHostEntry(volume, directory, name, hostPath, progress, session);
  else
    throw ECliError(hostPath + ": neither a file nor a folder");
}

// "UID:GID", both decimal.
std::pair<uint32_t, uint32_t> OwnerValue(const std::string& text)
{
  const size_t colon = text.find(':');
  auto number = [&](const std::string& part, uint32_t& out) {
    if (part.empty() || part.size() > 10 || part.find_first_not_of("0123456789") != std::string::npos)
      return false;
    const unsigned long long v = std::stoull(part);
    out = static_cast<uint32_t>(v);
    return v <= 0xFFFFFFFEull; // (uint32_t)-1 means "no owner" to the kernel
  };
  std::pair<uint32_t, uint32_t> owner;
  if (colon == std::string::npos || !number(text.substr(0, colon), owner.first) ||
      !number(text.substr(colon + 1), owner.second))
    throw EUsageError("import", "import: --owner wants UID:GID in numbers, not '" + text + "'");
  return owner;
}

} // namespace

int RunImport(const TCommand&, const TGlobalOptions& options, const TCommandArgs& args)
{
  auto volume = OpenVolume(args.Operands[0], options, true);
  TPathEntry target = LookupPath(*volume, args.Operands[1]);
  if (!TINode(*volume, target.INode).Rec.IsDirectory())
    throw EPathError(target.Path, std::strerror(ENOTDIR));
  std::vector<std::string> hostPaths(args.Operands.begin() + 2, args.Operands.end());
  for (size_t i = 0; i < hostPaths.size(); ++i)
    if (hostPaths[i] == "-" && i + 1 == hostPaths.size())
      throw EUsageError("import", "import: '-' (standard input) wants the NAME it is to have");
  TImportOptions importOptions;
  importOptions.Archive = args.Has("-a") || args.Has("--archive");
  importOptions.Replace = args.Has("--replace");
  importOptions.FollowNamedLinks = args.Has("-H");
  if (const std::string* owner = args.Value("--owner"))
    importOptions.Owner = OwnerValue(*owner);
  TImportSession session(importOptions);
  std::optional<TInterruptibleProgress> progress(std::in_place);
  progress->BeginSaving(static_cast<int>(hostPaths.size()));
  // Each HOSTPATH stands alone: one that fails is reported and the next goes
  // on, as the tree copy goes on past a file it cannot read.
  bool failed = false;
  for (size_t i = 0; i < hostPaths.size(); ++i) {
    const std::string& hostPath = hostPaths[i];
    const bool standardInput = hostPath == "-";
    const std::string shown = standardInput ? "standard input" : hostPath;
    if (SignalHeld()) {
      PrintError("interrupted: " + shown + " and what follows it not imported");
      failed = true;
      break;
    }
    try {
      if (standardInput)
        ImportStandardInput(*volume, target.INode, hostPaths[++i], &*progress, session);
      else
        ImportOne(*volume, target.INode, hostPath, &*progress, session);
    } catch (const EEngineError& error) {
      std::string text = error.what();
      if (TCliOutput* output = TCliOutput::Current())
        output->Report(&text, args.Operands[0]);
      failed = true;
    } catch (const ECliError& error) {
      PrintError(error.what());
      failed = true;
    }
  }
  progress.reset();
  FinishWriting(*volume);
  if (session.PassedOver.Count() > 0)
    PrintError(session.PassedOver.Sentence());
  return failed ? ExitError : ExitSuccess;
}

namespace {

// Where a tar stream goes: standard output (never a terminal), or a file
// written under a temporary name beside it and renamed once complete.
class TArchiveOutput
{
public:
  explicit TArchiveOutput(const std::string& path) : Target(path)
  {
    if (path == "-") {
      if (::isatty(STDOUT_FILENO))
        throw ECliError("standard output is a terminal: name a file, or send the archive through a pipe");
      Fd = STDOUT_FILENO;
      return;
    }
    for (int attempt = 0; attempt < 100 && Fd < 0; ++attempt) {
      Temporary = TemporaryNameBeside(path);
      Fd = ::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (Fd < 0 && errno != EEXIST)
        break;
    }
    if (Fd < 0)
      throw ECliError(path + ": " + std::strerror(errno));
  }
  ~TArchiveOutput()
  {
    if (Temporary.empty())
      return;
    ::close(Fd);
    ::unlink(Temporary.c_str());
  }
  TArchiveOutput(const TArchiveOutput&) = delete;
  TArchiveOutput& operator=(const TArchiveOutput&) = delete;

  int Descriptor() const { return Fd; }
  std::string Shown() const { return Target == "-" ? "standard output" : Target; }

  void Complete()
  {
    if (Temporary.empty())
      return;
    const bool closed = ::close(Fd) == 0;
    if (!closed || ::rename(Temporary.c_str(), Target.c_str()) != 0) {
      const int error = errno;
      ::unlink(Temporary.c_str());
      Temporary.clear();
      throw ECliError(Target + ": " + std::strerror(error));
    }
    Temporary.clear();
  }

private:
  const std::string Target;
  std::string Temporary;
  int Fd = -1;
};

// Without --merge an export never writes over what is there: a name it
// would take in the folder is refused before anything is written.
void RefuseTakenNames(TLinuxPartition& volume, const TPathEntry& entry, const std::string& folder)
{
  std::vector<std::string> names;
  if (entry.INode == 2) {
    TEntryList entries;
    TINode dir(volume, entry.INode);
    TDirectory(volume, dir).ReadEntries(entries);
    for (const TDirEntry& e : entries)
      if (e.Name != "." && e.Name != ".." && IsSafeHostName(e.Name))
        names.push_back(e.Name);
  } else {
    names.push_back(entry.Name);
  }
  struct stat st;
  for (const std::string& name : names) {
    const std::string path = HostChildPath(folder, name);
    if (::lstat(path.c_str(), &st) == 0)
      throw ECliError(path + ": " + std::strerror(EEXIST) + " (--merge writes into what is there)");
  }
}

} // namespace

int RunExport(const TCommand&, const TGlobalOptions& options, const TCommandArgs& args)
{
  const bool toTar = args.Has("--tar");
  const bool merge = args.Has("--merge");
  if (toTar && (merge || args.Has("--text")))
    throw EUsageError("export", std::string("export: --tar takes neither ") + (merge ? "--merge" : "--text"));
  auto volume = OpenVolume(args.Operands[0], options, false);
  TPathEntry entry = LookupPath(*volume, args.Operands[1]);
  const std::string& folder = args.Operands[2];
  if (!toTar)
    RequireHostFolder(folder);
  // A tar stream is the archive mode's result, owners and devices included.
  const bool archive = toTar || args.Has("-a") || args.Has("--archive");
  const uint16_t type = TINode(*volume, entry.INode).Rec.FileType();
  const bool isDirectory = type == S_IFDIR_TYPE;
  if (!isDirectory && type != S_IFREG_TYPE && !archive)
    throw EPathError(entry.Path, "neither a regular file nor a directory");

  if (entry.INode != 2 && !IsSafeHostName(entry.Name))
    throw EPathError(entry.Path, "the name cannot be a host file name");
  if (!toTar && !merge)
    RefuseTakenNames(*volume, entry, folder);

  std::optional<TArchiveOutput> output;
  if (toTar)
    output.emplace(folder);
  bool finished;
  int saved;
  std::vector<std::string> summary;
  {
    TInterruptibleProgress progress;
    progress.BeginSaving(isDirectory ? 0 : 1);
    TEntryExport entries(archive, args.Has("--text"), &progress);
    std::optional<TTarExport> tar;
    if (toTar)
      tar.emplace(output->Descriptor(), output->Shown(), &progress);
    TVolumeTree tree(*volume, entries, tar ? &*tar : nullptr, merge, &progress);
    TTreePath path;
    const TDirEntry top{entry.Name, entry.INode};
    const std::string base = toTar ? "." : folder;
    finished = entries.Run([&] {
      if (entry.INode == 2)
        return ExportContents(tree, top, top.InodeNumber, base, path);
      if (isDirectory)
        return ExportDirectory(tree, top, base, path);
      return tree.File(top, base);
    });
    saved = tree.Saved;
    summary = entries.Summary();
    if (tar) {
      if (finished)
        tar->Close();
      if (tar->PassedOver().Count() > 0)
        summary.push_back(tar->PassedOver().Sentence());
    }
  }
  // What was passed over is said once, at the end; it is no failure.
  for (const std::string& line : summary)
    PrintError(line);
  if (!finished) {
    PrintError("interrupted: " + std::to_string(saved) + " files exported, the one being written removed");
    return ExitError;
  }
  if (output)
    output->Complete();
  return ExitSuccess;
}
