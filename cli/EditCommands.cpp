// mkdir, rm, mv: the explorer's edit commands on a volume opened for writing.
#include "cli/Actions.h"
#include "cli/CliError.h"
#include "cli/PathLookup.h"
#include "cli/Volume.h"
#include "volume/EngineError.h"
#include "files/Directory.h"
#include "files/INode.h"
#include "files/Namespace.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// The engine makes a directory with no permission bits at all, which no one
// but root could enter once the volume is mounted; like mkdir(1), the CLI
// gives it rwxrwxrwx less the umask.
void GiveMkdirPermissions(TLinuxPartition& volume, TINodeNo directory)
{
  mode_t mask = ::umask(0);
  ::umask(mask);
  TINode inode(volume, directory);
  inode.Rec.Set_i_mode(static_cast<uint16_t>((inode.Rec.i_mode() & S_IFMT_MASK) | (0777 & ~mask)));
  inode.Modified = true;
}

bool IsDotName(const std::string& name) { return name == "." || name == ".."; }

// The engine removes and renames entries by the inode they name, so a second
// name of the same inode in the same directory would be hit as well (or in
// its place); such a PATH is refused rather than act on the wrong entry.
void RequireOnlyName(TLinuxPartition& volume, const TPathEntry& entry, const std::string& what)
{
  TEntryList entries;
  {
    TINode dir(volume, entry.Parent);
    TDirectory(volume, dir).ReadEntries(entries);
  }
  for (const TDirEntry& e : entries)
    if (e.InodeNumber == entry.INode && e.Name != entry.Name)
      throw EPathError(entry.Path, "cannot " + what + " it alone: '" + e.Name +
                      "' in the same directory names the same inode");
}

TPathEntry EntryToChange(TLinuxPartition& volume, const std::string& path, const std::string& what)
{
  TPathEntry entry = LookupPath(volume, path);
  if (entry.INode == 2 && entry.Name.empty())
    throw EPathError("/", "cannot " + what + " the root directory");
  if (IsDotName(entry.Name))
    throw EPathError(entry.Path, "cannot " + what + " it: name the entry itself, not '" + entry.Name + "'");
  RequireOnlyName(volume, entry, what);
  return entry;
}

// The engine's refusals name the entry, not the path the user gave.
template <class TChange>
void ChangeAt(const std::string& path, TChange change)
{
  try {
    change();
  } catch (const EInOutError&) {
    throw;
  } catch (const EEngineError& error) {
    throw EPathError(path, error.what());
  }
}

} // namespace

int RunMkdir(const TCommand&, const TGlobalOptions& options, const TCommandArgs& args)
{
  auto volume = OpenVolume(args.Operands[0], options, true);
  TPathEntry entry = LookupParent(*volume, args.Operands[1]);
  ChangeAt(entry.Path, [&] { GiveMkdirPermissions(*volume, MakeDirectory(*volume, entry.Parent, entry.Name)); });
  FinishWriting(*volume);
  return ExitSuccess;
}

int RunRm(const TCommand&, const TGlobalOptions& options, const TCommandArgs& args)
{
  auto volume = OpenVolume(args.Operands[0], options, true);
  TPathEntry entry = EntryToChange(*volume, args.Operands[1], "remove");
  bool isDirectory = TINode(*volume, entry.INode).Rec.IsDirectory();
  if (isDirectory && !args.Has("-r"))
    throw EPathError(entry.Path, std::string(std::strerror(EISDIR)) + " (rm -r removes it with everything below it)");
  ChangeAt(entry.Path, [&] {
    if (isDirectory)
      RemoveDirectory(*volume, entry.Parent, entry.INode);
    else
      RemoveFile(*volume, entry.Parent, entry.INode);
  });
  FinishWriting(*volume);
  return ExitSuccess;
}

int RunMv(const TCommand&, const TGlobalOptions& options, const TCommandArgs& args)
{
  auto volume = OpenVolume(args.Operands[0], options, true);
  TPathEntry entry = EntryToChange(*volume, args.Operands[1], "rename");
  ChangeAt(entry.Path, [&] { Rename(*volume, entry.Parent, entry.INode, args.Operands[2]); });
  FinishWriting(*volume);
  return ExitSuccess;
}
