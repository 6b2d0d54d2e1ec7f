/*
 * Turns argv into a TCommandLine in two passes. ParseCommandLine takes the program's options up to
 * the command name, looks the command up, then picks further program options out of the rest; what
 * remains goes to ParseCommandArgs, which sorts it into flags, values and operands by the
 * command's table entry. The option helpers share the loop index by reference and move it onto a
 * value they take, so the loop's own step goes past it. A mistake is thrown as EUsageError, whose
 * command name, empty or not, selects the usage shown.
 */
#include "cli/CommandLine.h"

#include "cli/CliError.h"

#include <algorithm>
#include <charconv>

namespace {

// A whole decimal number within [low, high], or nothing.
std::optional<int> Number(const std::string& text, int low, int high)
{
  int value = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use and reports overflow in ec, so "12x"
  // fails on p != end and a number too big for int fails on ec; leading blanks and '+' are refused
  // too.
  if (text.empty() || ec != std::errc() || p != end || value < low || value > high)
    return std::nullopt;
  return value;
}

int DebugLevelValue(const std::string& text)
{
  static const char* names[] = {"off", "low", "medium", "high"};
  // The index is the level: "medium" gives 2, the same as "2".
  for (int i = 0; i < 4; ++i)
    if (text == names[i])
      return i;
  if (auto level = Number(text, 0, 3))
    return *level;
  throw EUsageError("", "--debug wants a level from 0 to 3 (off, low, medium, high), not '" + text + "'");
}

int PartitionValue(const std::string& text)
{
  if (auto n = Number(text, 1, 1 << 30))
    return *n;
  throw EUsageError("", "--partition wants a partition number, not '" + text + "'");
}

std::string LogicalVolumeValue(const std::string& text)
{
  // Exactly one slash with text on both sides: "vg0/root" passes, while "/root", "vg0/" and
  // "a/b/c" are refused.
  const size_t slash = text.find('/');
  if (slash == 0 || slash == std::string::npos || slash + 1 == text.size() || text.find('/', slash + 1) != std::string::npos)
    throw EUsageError("", "--lv wants a volume group and a logical volume (VG/LV), not '" + text + "'");
  return text;
}

// "--name=value" or "--name value"; advances i past what it takes.
bool OptionValue(const std::vector<std::string>& argv, size_t& i, const std::string& name, std::string* value)
{
  const std::string& arg = argv[i];
  if (arg == name) {
    if (i + 1 >= argv.size())
      throw EUsageError("", name + " wants a value");
    *value = argv[++i];
    return true;
  }
  // The '=' is part of the test, so an option that merely begins with the same letters is not
  // taken.
  if (arg.rfind(name + "=", 0) == 0) {
    *value = arg.substr(name.size() + 1);
    return true;
  }
  return false;
}

std::string OperandCountMessage(const TCommand& command, size_t given)
{
  if (static_cast<int>(given) < command.MinOperands)
    return command.Name + ": missing operand";
  return command.Name + ": too many operands";
}

} // namespace

TCommandArgs ParseCommandArgs(const TCommand& command, const std::vector<std::string>& args, bool* help)
{
  TCommandArgs parsed;
  bool operandsOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as an operand, which import needs for standard input.
    if (operandsOnly || arg.size() < 2 || arg[0] != '-') {
      parsed.Operands.push_back(arg);
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string option = arg.substr(0, equals);
    const auto& longs = command.LongFlags;
    if (arg == "--") {
      operandsOnly = true;
    } else if (arg == "--help" || arg == "-h") {
      *help = true;
    } else if (arg[1] == '-' && std::find(longs.begin(), longs.end(), option + "=") != longs.end()) {
      if (equals == std::string::npos && i + 1 == args.size())
        throw EUsageError(command.Name, command.Name + ": option '" + option + "' wants a value");
      // Both "--owner 0:0" and "--owner=0:0" store 0:0 under "--owner"; a repeated option keeps
      // the last value.
      parsed.Values[option] = equals == std::string::npos ? args[++i] : arg.substr(equals + 1);
    } else if (arg[1] == '-') {
      // The whole argument is compared, so a value given to a plain flag, as in "--json=x", is an
      // unknown option.
      if (std::find(longs.begin(), longs.end(), arg) == longs.end())
        throw EUsageError(command.Name, command.Name + ": unknown option '" + arg + "'");
      parsed.Flags.insert(arg);
    } else {
      // "-la" becomes the flags "-l" and "-a"; each letter must be in ShortFlags.
      for (char letter : arg.substr(1)) {
        if (command.ShortFlags.find(letter) == std::string::npos)
          throw EUsageError(command.Name, command.Name + ": unknown option '-" + std::string(1, letter) + "'");
        parsed.Flags.insert(std::string("-") + letter);
      }
    }
  }
  if (*help)
    return parsed;
  size_t count = parsed.Operands.size();
  if (static_cast<int>(count) < command.MinOperands ||
      (command.MaxOperands >= 0 && static_cast<int>(count) > command.MaxOperands))
    throw EUsageError(command.Name, OperandCountMessage(command, count));
  return parsed;
}

namespace {

// --debug, --partition, --strict, --no-replay, --force-write and the options
// that find a volume inside containers; false for anything else.
bool GlobalOption(const std::vector<std::string>& argv, size_t& i, TGlobalOptions& options)
{
  // A false result leaves i where it was, for the caller to read the same argument itself.
  // Repeating --with adds a file, while the other value options keep the last.
  std::string value;
  if (argv[i] == "--strict")
    options.Strict = true;
  else if (argv[i] == "--no-replay")
    options.NoReplay = true;
  else if (argv[i] == "--force-write")
    options.ForceWrite = true;
  else if (OptionValue(argv, i, "--debug", &value))
    options.DebugLevel = DebugLevelValue(value);
  else if (OptionValue(argv, i, "--partition", &value))
    options.Partition = PartitionValue(value);
  else if (OptionValue(argv, i, "--lv", &value))
    options.LogicalVolume = LogicalVolumeValue(value);
  else if (OptionValue(argv, i, "--with", &value))
    options.With.push_back(value);
  else if (OptionValue(argv, i, "--passphrase-file", &value))
    options.PassphraseFile = value;
  else if (OptionValue(argv, i, "--key-file", &value))
    options.KeyFile = value;
  else
    return false;
  return true;
}

} // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& argv)
{
  TCommandLine line;
  size_t i = 1;
  for (; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg == "--help" || arg == "-h")
      line.Help = true;
    else if (arg == "--version")
      line.Version = true;
    else if (GlobalOption(argv, i, line.Options))
      continue;
    else if (arg.size() > 1 && arg[0] == '-')
      throw EUsageError("", "unknown option '" + arg + "'");
    else
      break;
  }
  // Options alone are enough only with help or version, and Command then stays null.
  if (i == argv.size()) {
    if (!line.Help && !line.Version)
      throw EUsageError("", "no command given");
    return line;
  }
  line.Command = FindCommand(argv[i]);
  if (!line.Command)
    throw EUsageError("", "unknown command '" + argv[i] + "'");
  // The program's options may also follow the command, up to a "--".
  std::vector<std::string> rest;
  for (size_t j = i + 1; j < argv.size(); ++j) {
    if (argv[j] == "--") {
      // The "--" goes along, so that ParseCommandArgs also stops looking for options there.
      rest.insert(rest.end(), argv.begin() + static_cast<long>(j), argv.end());
      break;
    }
    if (!GlobalOption(argv, j, line.Options))
      rest.push_back(argv[j]);
  }
  line.Args = ParseCommandArgs(*line.Command, rest, &line.Help);
  const TGlobalOptions& o = line.Options;
  if (!line.Help && !line.Command->OnVolume)
    for (const auto& [given, name] : {std::pair{o.Partition.has_value(), "--partition"},
                                      {o.LogicalVolume.has_value(), "--lv"}, {!o.With.empty(), "--with"}})
      if (given)
        throw EUsageError(line.Command->Name, line.Command->Name + ": " + name + " does not apply");
  // Checked after both passes, so the pair is caught even with one option before the command and
  // the other after it.
  if (o.PassphraseFile && o.KeyFile)
    throw EUsageError("", "--passphrase-file and --key-file cannot be given together");
  return line;
}
