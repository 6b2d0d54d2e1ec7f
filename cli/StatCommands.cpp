// stat, readlink and super: what an inode and the superblock hold.
#include "cli/Actions.h"
#include "cli/CliError.h"
#include "cli/CliLog.h"
#include "cli/INodeFacts.h"
#include "cli/Json.h"
#include "cli/OnDiskFields.h"
#include "cli/PathLookup.h"
#include "cli/Volume.h"
#include "volume/EscapedText.h"
#include "volume/SuperblockLines.h"
#include "files/DumpINode.h"
#include "files/FileData.h"
#include "files/INode.h"

#include <algorithm>
#include <cstdio>

namespace {

// A line in the dump's style: the label padded to the colon.
void PrintFact(const std::string& label, const std::string& value)
{
  std::string line = label;
  // Pads to 18 characters, so the colons line up in column 19. A longer label keeps its full
  // length, as the maximum never cuts it.
  line.resize(std::max<size_t>(label.size(), 18), ' ');
  line += ": " + value + "\n";
  std::fputs(line.c_str(), stdout);
}

// "a, b-c, ..." of the first eight runs.
std::string RunList(const std::vector<TBlockRun>& runs)
{
  // A run of one block is a bare number: {100, 3} and {200, 1} give "100-102, 200". The last block
  // is First + Count - 1. A ninth run is replaced by ", ...".
  std::string text;
  const size_t shown = std::min<size_t>(runs.size(), 8);
  for (size_t i = 0; i < shown; ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(runs[i].First);
    if (runs[i].Count > 1)
      text += "-" + std::to_string(runs[i].First + runs[i].Count - 1);
  }
  return shown < runs.size() ? text + ", ..." : text;
}

// Joins a block to the last run only when it is the very next number, and keeps the order given:
// 5, 6, 7, 9 become {5, 3} and {9, 1}, while 7, 6 stay two runs. A repeated number starts a new
// run.
std::vector<TBlockRun> Runs(const std::vector<uint64_t>& blocks)
{
  std::vector<TBlockRun> runs;
  for (uint64_t b : blocks)
    if (!runs.empty() && runs.back().First + runs.back().Count == b)
      ++runs.back().Count;
    else
      runs.push_back({b, 1});
  return runs;
}

// Four blocks in two runs, one of them unwritten, with one tree block read as "4 data blocks in 2
// runs: 100-102, 200 (1 unwritten); 1 tree block: 50".
std::string RunsText(const TINodeFacts& f)
{
  std::string text = std::to_string(f.DataBlocks) + " data block" + (f.DataBlocks == 1 ? "" : "s") + " in " +
                     std::to_string(f.DataRuns.size()) + " run" + (f.DataRuns.size() == 1 ? "" : "s");
  if (!f.DataRuns.empty())
    text += ": " + RunList(f.DataRuns);
  if (f.UnwrittenBlocks > 0)
    text += " (" + std::to_string(f.UnwrittenBlocks) + " unwritten)";
  const size_t pointers = f.PointerBlocks.size();
  // Every map kind other than "block map" is worded as a tree; JsonFacts makes the same choice for
  // its key.
  const char* kind = f.Map == "block map" ? " pointer block" : " tree block";
  text += "; " + std::to_string(pointers) + kind + (pointers == 1 ? "" : "s");
  return pointers == 0 ? text : text + ": " + RunList(Runs(f.PointerBlocks));
}

void PrintFacts(const TINodeFacts& f)
{
  PrintFact("file type", f.Type);
  PrintFact("size", std::to_string(f.Size) + " bytes, " + std::to_string(f.AllocatedBytes) + " allocated");
  if (f.Target)
    PrintFact("link target", EscapedText(*f.Target));
  // Minor is read on the strength of Major alone, so the facts must carry both or neither.
  if (f.Major)
    PrintFact("device", std::to_string(*f.Major) + ":" + std::to_string(*f.Minor));
  PrintFact("accessed", IsoTime(f.Access));
  PrintFact("changed", IsoTime(f.Change));
  PrintFact("modified", IsoTime(f.Modification));
  if (f.Creation)
    PrintFact("born", IsoTime(*f.Creation));
  // The deletion time is a bare number of seconds, so it is wrapped in a time stamp without
  // nanoseconds.
  if (f.Deletion)
    PrintFact("deleted", IsoTime({*f.Deletion, std::nullopt}));
  // When the map was not walked there are no block counts to show, and its kind stands alone.
  PrintFact("data", f.Walked ? f.Map + ", " + RunsText(f) : f.Map);
  std::string names;
  for (const std::string& n : f.AttributeNames)
    names += (names.empty() ? "" : ", ") + EscapedText(n);
  PrintFact("attributes", names.empty() ? "none" : names);
}

// The "nanoseconds" key is left out when the stamp has none, so a reader can tell that from a
// zero.
void JsonTime(TJsonWriter& json, const char* key, const TTimeStamp& t)
{
  json.Key(key).BeginObject().Key("seconds").Number(t.Seconds);
  if (t.Nanoseconds)
    json.Key("nanoseconds").Unsigned(*t.Nanoseconds);
  json.Key("iso").String(IsoTime(t)).EndObject();
}

std::string JsonFacts(const TPathEntry& entry, TINode& inode, const TINodeFacts& f)
{
  TJsonWriter json;
  json.BeginObject().Key("path").String(entry.Path).Key("inode").Unsigned(inode.InodeNumber.Value());
  // The mask leaves at most four octal digits, which fit with their NUL. A mode of 0100644 becomes
  // "0644"; the file type bits are dropped, as "type" tells them. It is a string because JSON has
  // no octal numbers.
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", inode.Rec.i_mode() & 07777u);
  json.Key("type").String(f.Type).Key("mode").String(mode).Key("links").Unsigned(inode.Rec.i_links_count());
  json.Key("size").Unsigned(f.Size).Key("allocated").Unsigned(f.AllocatedBytes);
  json.Key("uid").Unsigned(OwnerOf(inode.Rec)).Key("gid").Unsigned(GroupOf(inode.Rec));
  if (f.Target)
    json.Key("target").String(*f.Target);
  if (f.Major)
    json.Key("major").Unsigned(*f.Major).Key("minor").Unsigned(*f.Minor);
  JsonTime(json, "atime", f.Access);
  JsonTime(json, "ctime", f.Change);
  JsonTime(json, "mtime", f.Modification);
  if (f.Creation)
    JsonTime(json, "crtime", *f.Creation);
  if (f.Deletion)
    JsonTime(json, "dtime", {*f.Deletion, std::nullopt});
  json.Key("map").BeginObject().Key("kind").String(f.Map);
  // Without a walk the map object holds only its kind: the counts and arrays are absent rather
  // than zero or empty.
  if (f.Walked) {
    json.Key("data_blocks").Unsigned(f.DataBlocks).Key("unwritten_blocks").Unsigned(f.UnwrittenBlocks);
    json.Key("runs").BeginArray();
    for (const TBlockRun& run : f.DataRuns)
      json.BeginObject().Key("first").Unsigned(run.First).Key("count").Unsigned(run.Count).EndObject();
    json.EndArray().Key(f.Map == "block map" ? "pointer_blocks" : "tree_blocks").BeginArray();
    for (uint64_t b : f.PointerBlocks)
      json.Unsigned(b);
    json.EndArray();
  }
  // Closes the map object, which is open here whether or not the map was walked.
  json.EndObject().Key("xattrs").BeginArray();
  for (const std::string& n : f.AttributeNames)
    json.String(n);
  json.EndArray().Key("record").BeginObject();
  // The volume's inode size is passed along with the raw record, to tell how many bytes the record
  // has.
  WriteINodeFields(json, inode.Rec.Data(), static_cast<size_t>(inode.Volume.Geometry().InodeSize()));
  return json.EndObject().EndObject().Text();
}

} // namespace

int RunStat(const TCommand&, const TGlobalOptions& options, const TCommandArgs& args)
{
  auto volume = OpenVolume(args.Operands[0], options, false);
  TPathEntry entry = LookupPath(*volume, args.Operands[1]);
  TINode inode(*volume, entry.INode);
  // Read before anything is printed, so an exception here leaves standard output empty in both
  // formats.
  const TINodeFacts facts = ReadINodeFacts(inode);
  if (args.Has("--json")) {
    std::fputs(JsonFacts(entry, inode, facts).c_str(), stdout);
    return ExitSuccess;
  }
  {
    // Lives only for the dump, which writes through the log; the facts after it go to stdio
    // directly.
    TLogToStdout out;
    DumpINode(inode);
  }
  PrintFacts(facts);
  return ExitSuccess;
}

int RunReadlink(const TCommand&, const TGlobalOptions& options, const TCommandArgs& args)
{
  auto volume = OpenVolume(args.Operands[0], options, false);
  TPathEntry entry = LookupPath(*volume, args.Operands[1]);
  TINode inode(*volume, entry.INode);
  // Tested before the target is read, since another type of inode holds no link target.
  if (!inode.Rec.IsSymbolicLink())
    throw EPathError(entry.Path, "not a symbolic link");
  const bool raw = args.Has("-0") || args.Has("--null");
  const std::string target = raw ? SymbolicLinkTarget(inode) : EscapedText(SymbolicLinkTarget(inode));
  // Written by length, so the bytes go out as they are, and then ended with NUL when raw, for
  // names that hold newlines.
  std::fwrite(target.data(), 1, target.size(), stdout);
  std::fputc(raw ? '\0' : '\n', stdout);
  return ExitSuccess;
}

int RunSuper(const TCommand&, const TGlobalOptions& options, const TCommandArgs& args)
{
  auto volume = OpenVolume(args.Operands[0], options, false);
  // Every bitmap's checksum, for the report to cover the whole volume.
  volume->Checks().CheckBitmaps();
  const IBlockSource* image = volume->Device().ImageFormat();
  // A volume that lies in no image format gives empty facts, and both outputs then leave the image
  // part out.
  const TSourceFacts facts = image ? image->Facts() : TSourceFacts{};
  if (args.Has("--json")) {
    TJsonWriter json;
    json.BeginObject().Key("volume").String(args.Operands[0]).Key("block_size").Unsigned(static_cast<uint64_t>(volume->Geometry().BlockSize()));
    json.Key("superblock").BeginObject();
    WriteSuperblockFields(json, volume->Geometry().Superblock().Data());
    json.EndObject().Key("summary").BeginObject();
    // These lines draw on the checksum results, so the bitmap check above has to come first.
    for (const TSuperblockLine& line : SuperblockLines(volume->Geometry().Superblock(), volume->Checks().Checksums()))
      json.Key(line.Name).String(line.Value);
    json.EndObject();
    if (!facts.empty()) {
      json.Key("image").BeginObject();
      for (const auto& [label, value] : facts)
        json.Key(label).String(value);
      json.EndObject();
    }
    std::fputs(json.EndObject().Text().c_str(), stdout);
    return ExitSuccess;
  }
  {
    TLogToStdout out;
    volume->DumpSuperblock();
  }
  // The image the volume lies in, in the dump's own layout.
  for (const auto& [label, value] : facts) {
    std::string name = label == "image" ? "Image" : "Image " + label;
    // A short name is padded to 22 characters; one of 22 or more still gets a space before its
    // colon.
    name.resize(std::max<size_t>(name.size() + 1, 22), ' ');
    std::fputs((name + ": " + EscapedText(value) + "\n").c_str(), stdout);
  }
  return ExitSuccess;
}
