#pragma once
// The table of commands: what each accepts, its usage text and its action.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Options given before the command name.
struct TGlobalOptions
{
  std::optional<int> DebugLevel;
  std::optional<int> Partition;
  bool Strict = false; // warnings fail the command
  bool NoReplay = false; // a journal needing recovery is not replayed: the volume as it stands
  bool ForceWrite = false; // write a volume whose state asks for e2fsck
  std::optional<std::string> LogicalVolume; // --lv VG/LV
  std::vector<std::string> With;            // --with FILE: disks holding more of a group's PVs
  std::optional<std::string> PassphraseFile; // its first line unlocks LUKS containers
  std::optional<std::string> KeyFile;        // its bytes as they are unlock them
};

// A command's own arguments, after parsing against its table entry.
struct TCommandArgs
{
  std::set<std::string> Flags; // "-l", "--text", ... as spelled in the table
  std::map<std::string, std::string> Values; // "--owner" -> "1000:1000"
  std::vector<std::string> Operands;
  bool Has(const std::string& flag) const { return Flags.count(flag) > 0; }
  const std::string* Value(const std::string& option) const
  {
    auto it = Values.find(option);
    return it == Values.end() ? nullptr : &it->second;
  }
};

struct TCommand;
using TCommandAction = int (*)(const TCommand& command, const TGlobalOptions& options, const TCommandArgs& args);

struct TCommand
{
  std::string Name;
  std::string Synopsis; // the arguments after the name: "[-l] [-a] VOLUME PATH"
  std::string Summary;  // one line for the program's help
  std::string Details;  // the command's help text
  std::string ShortFlags;             // single letters: "la" allows -l, -a, -la
  std::vector<std::string> LongFlags; // "--text"; "--owner=": takes a value (--owner V or --owner=V)
  int MinOperands = 0;
  int MaxOperands = 0; // -1: no limit
  bool OnVolume = true; // takes VOLUME first, so --partition applies
  TCommandAction Action = nullptr;
};

const std::vector<TCommand>& Commands();
const TCommand* FindCommand(const std::string& name);
