// ls and cat: an entry's names and bytes.
#include "cli/Actions.h"
#include "cli/CliError.h"
#include "cli/CliLog.h"
#include "cli/INodeFacts.h"
#include "cli/Json.h"
#include "cli/PathLookup.h"
#include "cli/StandardOutput.h"
#include "cli/Volume.h"
#include "volume/EscapedText.h"
#include "volume/ModeString.h"
#include "files/Directory.h"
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

// The name comes last and is added as given: RunLs has already escaped it or left it raw. The time
// is in whole seconds.
std::string LongLine(TLinuxPartition& volume, TINodeNo inodeNumber, const std::string& name)
{
  TINode inode(volume, inodeNumber);
  const TINodeRecord& r = inode.Rec;
  return ModeString(r.i_mode()) + "\t" + std::to_string(r.i_links_count()) + "\t" + std::to_string(OwnerOf(r)) +
         "\t" + std::to_string(GroupOf(r)) + "\t" + std::to_string(inode.Size()) + "\t" +
         std::to_string(inode.Large().ModificationTime().Seconds) + "\t" + name;
}

// Adds one object to the array RunLs has open. The name goes in without EscapedName, so quoting it
// is left to the writer.
void JsonEntry(TJsonWriter& json, TLinuxPartition& volume, const TDirEntry& e)
{
  TINode inode(volume, e.InodeNumber);
  const TINodeRecord& r = inode.Rec;
  json.BeginObject()
    .Key("name").String(e.Name)
    .Key("inode").Unsigned(e.InodeNumber.Value())
    .Key("type").String(TypeName(r))
    .Key("mode").Unsigned(r.i_mode())
    .Key("mode_text").String(ModeString(r.i_mode()))
    .Key("links").Unsigned(r.i_links_count())
    .Key("uid").Unsigned(OwnerOf(r))
    .Key("gid").Unsigned(GroupOf(r))
    .Key("size").Unsigned(inode.Size())
    .Key("mtime").Number(inode.Large().ModificationTime().Seconds)
    .EndObject();
}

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
    // A path that is no directory becomes a list of one, so the loop below serves both cases.
    entries.push_back({entry.Name, entry.INode, 0});
  }
  const bool json = args.Has("--json");
  const bool raw = args.Has("-0") || args.Has("--null");
  TJsonWriter document;
  if (json)
    document.BeginObject().Key("path").String(entry.Path).Key("entries").BeginArray();
  for (const TDirEntry& e : entries) {
    // This holds for JSON too. The test on isDirectory limits the filter to names read from a
    // directory.
    if (isDirectory && !args.Has("-a") && (e.Name == "." || e.Name == ".."))
      continue;
    // JSON is chosen first, so -l, -0 and --null change nothing in it.
    if (json) {
      JsonEntry(document, *volume, e);
      continue;
    }
    // A raw name may hold a newline, which is why raw records end in NUL. With -l as well, the
    // tabs between the fields stay and only the name and the terminator differ.
    const std::string name = raw ? e.Name : EscapedName(e.Name);
    PrintRecord(args.Has("-l") ? LongLine(*volume, e.InodeNumber, name) : name, raw ? '\0' : '\n');
  }
  // The document is written only when whole: an exception in the loop leaves no half of it on
  // standard output.
  if (json)
    std::fputs(document.EndArray().EndObject().Text().c_str(), stdout);
  return ExitSuccess;
}

int RunCat(const TCommand&, const TGlobalOptions& options, const TCommandArgs& args)
{
  auto volume = OpenVolume(args.Operands[0], options, false);
  // Built once for all operands, since it flushes stdio and then writes to the descriptor itself.
  // File bytes must not go through stdio after this.
  TStandardOutput output;
  // As cat(1): a PATH that cannot be read is reported and the next one follows.
  bool failed = false;
  for (size_t i = 1; i < args.Operands.size(); ++i) {
    // Only path errors are caught here. An ECliError from a failing standard output ends the
    // command, as the files that follow would fail too.
    try {
      TPathEntry entry = LookupPath(*volume, args.Operands[i]);
      TINode inode(*volume, entry.INode);
      if (inode.Rec.IsDirectory())
        throw EPathError(entry.Path, std::strerror(EISDIR));
      if (!inode.Rec.IsRegular())
        throw EPathError(entry.Path, "not a regular file");
      ReadINodeData(inode, output);
    } catch (const EPathError& error) {
      PrintError(args.Operands[0] + ": " + error.what());
      failed = true;
    }
  }
  // The destructor flushes as well but swallows an ECliError. Without this call a failed last
  // write would still end in ExitSuccess.
  output.Flush();
  return failed ? ExitError : ExitSuccess;
}
