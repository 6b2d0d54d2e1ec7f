// ls, stat, super, cat: the read-only commands.
#include "cli/Actions.h"
#include "cli/CliError.h"
#include "cli/CliLog.h"
#include "cli/PathLookup.h"
#include "cli/Volume.h"
#include "engine/EscapedText.h"
#include "engine/LittleEndian.h"
#include "engine/ModeString.h"
#include "files/Directory.h"
#include "files/DumpINode.h"
#include "files/FileData.h"
#include "files/INode.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// One record: a line, or with -0 a NUL-terminated record holding the raw name.
void PrintRecord(const std::string& text, char end)
{
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc(end, stdout);
}

// The owner as Linux stores it: the high halves sit at offsets 120 and 122.
uint32_t Owner(const TINodeRecord& rec) { return rec.i_uid() | static_cast<uint32_t>(Get16(rec.Data() + 120)) << 16; }
uint32_t Group(const TINodeRecord& rec) { return rec.i_gid() | static_cast<uint32_t>(Get16(rec.Data() + 122)) << 16; }

std::string LongLine(TLinuxPartition& volume, uint32_t inodeNumber, const std::string& name)
{
  TINode inode(volume, inodeNumber);
  const TINodeRecord& r = inode.Rec;
  return ModeString(r.i_mode()) + "\t" + std::to_string(r.i_links_count()) + "\t" + std::to_string(Owner(r)) + "\t" +
         std::to_string(Group(r)) + "\t" + std::to_string(inode.Size()) + "\t" +
         std::to_string(static_cast<int32_t>(r.i_mtime())) + "\t" + name;
}

class TStdoutSink : public TDataSink
{
public:
  void Write(const uint8_t* data, size_t count) override
  {
    if (std::fwrite(data, 1, count, stdout) != count)
      throw ECliError(std::string("cannot write to standard output: ") + std::strerror(errno));
  }
};

} // namespace

int RunLs(const TCommand&, const TGlobalOptions& options, const TCommandArgs& args)
{
  auto volume = OpenVolume(args.Operands[0], options, false);
  TPathEntry entry = LookupPath(*volume, args.Operands[1]);
  bool isDirectory = TINode(*volume, entry.INode).Rec.IsDirectory();
  TEntryList entries;
  if (isDirectory) {
    TINode dir(*volume, entry.INode);
    TDirectory(*volume, dir).ReadEntries(entries);
  } else {
    entries.push_back({entry.Name, entry.INode, 0});
  }
  for (const TDirEntry& e : entries) {
    if (isDirectory && !args.Has("-a") && (e.Name == "." || e.Name == ".."))
      continue;
    const bool raw = args.Has("-0") || args.Has("--null");
    const std::string name = raw ? e.Name : EscapedName(e.Name);
    PrintRecord(args.Has("-l") ? LongLine(*volume, e.InodeNumber, name) : name, raw ? '\0' : '\n');
  }
  return ExitSuccess;
}

int RunStat(const TCommand&, const TGlobalOptions& options, const TCommandArgs& args)
{
  auto volume = OpenVolume(args.Operands[0], options, false);
  TPathEntry entry = LookupPath(*volume, args.Operands[1]);
  TINode inode(*volume, entry.INode);
  TLogToStdout out;
  DumpINode(inode.Rec);
  return ExitSuccess;
}

int RunSuper(const TCommand&, const TGlobalOptions& options, const TCommandArgs& args)
{
  auto volume = OpenVolume(args.Operands[0], options, false);
  TLogToStdout out;
  volume->DumpSuperblock();
  return ExitSuccess;
}

int RunCat(const TCommand&, const TGlobalOptions& options, const TCommandArgs& args)
{
  auto volume = OpenVolume(args.Operands[0], options, false);
  TPathEntry entry = LookupPath(*volume, args.Operands[1]);
  TINode inode(*volume, entry.INode);
  if (!inode.Rec.IsRegular())
    throw ECliError("'" + entry.Path + "' is not a regular file");
  // The reader hands over one block at a time; large writes keep the pipe busy.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 20);
  TStdoutSink sink;
  ReadINodeData(inode, sink);
  return ExitSuccess;
}
