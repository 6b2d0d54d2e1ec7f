// scan: the explorer's discovery, one line per Linux partition found.
#include "cli/Actions.h"
#include "cli/CliError.h"
#include "cli/Disks.h"
#include "cli/Json.h"
#include "volume/EscapedText.h"
#include "volume/LinuxPartition.h"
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

} // namespace

int RunScan(const TCommand&, const TGlobalOptions&, const TCommandArgs& args)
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
        .Key("type").Unsigned(0x83)
        .EndObject();
      continue;
    }
    showImagesTo(static_cast<size_t>(std::max(0, volume->Device().DriveIndex())));
    std::string line = volume->DisplayName() + "\t" + EscapedText(HostPath(volume->Device().DevicePath())) + "\t" +
                       std::to_string(volume->Device().StartOffset()) + "\t" + std::to_string(volume->Device().PartitionLength()) +
                       "\t0x83\n";
    std::fputs(line.c_str(), stdout);
  }
  showImagesTo(images.size());
  if (json)
    std::fputs(document.EndArray().EndObject().Text().c_str(), stdout);
  return ExitSuccess;
}
