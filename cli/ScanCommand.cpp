// scan: the explorer's discovery, one line per Linux partition found.
#include "cli/Actions.h"
#include "cli/CliError.h"
#include "cli/Disks.h"
#include "cli/Json.h"
#include "cli/Passphrase.h"
#include "cli/Stack.h"
#include "volume/DebugLog.h"
#include "volume/EscapedText.h"
#include "volume/LinuxPartition.h"
#include "platform/DeviceControl.h"
#include "platform/DeviceTable.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// On Linux the drive names mean nothing to the user: show what they stand
// for, the device or image that --partition takes.
std::string HostPath(const std::string& devicePath)
{
  uint32_t error = 0;
  auto target = TDeviceTable::Instance().Resolve(devicePath, &error);
  return target ? target->HostPath : devicePath;
}

// One line for a disk image of a format: its path, then each fact as
// "label: value", tab-separated.
void PrintImage(const std::string& disk, const TSourceFacts& facts)
{
  std::string line = EscapedText(disk);
  for (const auto& [label, value] : facts)
    line += "\t" + label + ": " + EscapedText(value);
  std::fputs((line + "\n").c_str(), stdout);
}

// The one-byte type: the MBR's own, or what a GPT type GUID stands for.
uint32_t TypeCode(const std::string& tableType)
{
  if (tableType.rfind("0x", 0) == 0)
    return static_cast<uint32_t>(std::stoul(tableType, nullptr, 16));
  return tableType.empty() ? 0 : GptTypeCode(tableType.c_str());
}

// The levels between the disks named and their filesystems, when any of
// them is a container (LUKS, LVM2): a plain disk's scan stays as it was.
std::vector<TStackLevel> StackOf(const std::vector<std::string>& disks, const TGlobalOptions& options)
{
  if (disks.empty())
    return {};
  TCliPassphrase prompt(options);
  TVolumeStack stack = StackOfDisks(disks, &prompt);
  auto levels = stack.Levels();
  for (const auto& warning : stack.TakeWarnings())
    DebugWarning(warning);
  for (const auto& level : levels)
    if (level.What.rfind("LUKS", 0) == 0 || level.What == "LVM2 PV")
      return levels;
  return {};
}

} // namespace

int RunScan(const TCommand&, const TGlobalOptions& options, const TCommandArgs& args)
{
  if (!args.Operands.empty())
    StandInDisks(args.Operands);
  const bool json = args.Has("--json");
  TJsonWriter document;
  if (json)
    document.BeginObject();
  std::vector<TSourceFacts> images;
  for (const std::string& disk : args.Operands)
    images.push_back(ImageFactsOf(disk));
  if (json) {
    document.Key("images").BeginArray();
    for (size_t i = 0; i < images.size(); ++i) {
      if (images[i].empty())
        continue;
      document.BeginObject().Key("device").String(args.Operands[i]).Key("facts").BeginObject();
      for (const auto& [label, value] : images[i])
        document.Key(label).String(value);
      document.EndObject().EndObject();
    }
    document.EndArray().Key("partitions").BeginArray();
  }
  // Each image's line comes before the partitions found in it.
  size_t shown = 0;
  const auto showImagesTo = [&](size_t drive) {
    for (; !json && shown < images.size() && shown <= drive; ++shown)
      if (!images[shown].empty())
        PrintImage(args.Operands[shown], images[shown]);
  };
  for (const auto& volume : DiscoverVolumes(args.Has("--layout"))) {
    if (json) {
      document.BeginObject()
        .Key("name").String(volume->DisplayName())
        .Key("device").String(HostPath(volume->Device().DevicePath()))
        .Key("number").Number(volume->Device().PartitionNumber())
        .Key("start").Number(volume->Device().StartOffset())
        .Key("length").Number(volume->Device().PartitionLength())
        .Key("type").Unsigned(TypeCode(volume->Device().TableType()))
        .Key("table_type").String(volume->Device().TableType())
        .EndObject();
      continue;
    }
    showImagesTo(static_cast<size_t>(std::max(0, volume->Device().DriveIndex())));
    std::string line = volume->DisplayName() + "\t" + EscapedText(HostPath(volume->Device().DevicePath())) + "\t" +
                       std::to_string(volume->Device().StartOffset()) + "\t" + std::to_string(volume->Device().PartitionLength()) +
                       "\t" + (volume->Device().TableType().empty() ? "-" : volume->Device().TableType()) + "\n";
    std::fputs(line.c_str(), stdout);
  }
  showImagesTo(images.size());
  const auto levels = StackOf(args.Operands, options);
  if (json && !levels.empty()) {
    document.EndArray().Key("stack").BeginArray();
    for (const auto& level : levels)
      document.BeginObject()
        .Key("depth").Number(level.Depth)
        .Key("what").String(level.What)
        .Key("name").String(level.Name)
        .Key("bytes").Unsigned(level.Bytes)
        .Key("detail").String(level.Detail)
        .EndObject();
  }
  // One line per level, indented by its depth: what, name, bytes, detail.
  for (const auto& level : json ? std::vector<TStackLevel>{} : levels) {
    const std::string line = std::string(2 * static_cast<size_t>(level.Depth), ' ') + level.What + "\t" +
                             EscapedText(level.Name) + "\t" + std::to_string(level.Bytes) + "\t" +
                             EscapedText(level.Detail) + "\n";
    std::fputs(line.c_str(), stdout);
  }
  if (json)
    std::fputs(document.EndArray().EndObject().Text().c_str(), stdout);
  return ExitSuccess;
}
