// scan: the explorer's discovery, one line per Linux partition found.
#include "cli/Actions.h"
#include "cli/CliError.h"
#include "cli/Disks.h"
#include "cli/Json.h"
#include "volume/EscapedText.h"
#include "volume/LinuxPartition.h"
#include "platform/DeviceTable.h"

#include <cstdio>

namespace {

// On Linux the drive names mean nothing to the user: show what they stand
// for, the device or image that --partition takes.
std::string HostPath(const std::string& devicePath)
{
  uint32_t error = 0;
  auto target = TDeviceTable::Instance().Resolve(devicePath, &error);
  return target ? target->HostPath : devicePath;
}

} // namespace

int RunScan(const TCommand&, const TGlobalOptions&, const TCommandArgs& args)
{
  if (!args.Operands.empty())
    StandInDisks(args.Operands);
  const bool json = args.Has("--json");
  TJsonWriter document;
  if (json)
    document.BeginObject().Key("partitions").BeginArray();
  for (const auto& volume : DiscoverVolumes(args.Has("--layout"))) {
    if (json) {
      document.BeginObject()
        .Key("name").String(volume->DisplayName())
        .Key("device").String(HostPath(volume->DevicePath()))
        .Key("number").Number(volume->PartitionNumber())
        .Key("start").Number(volume->StartOffset())
        .Key("length").Number(volume->PartitionLength())
        .Key("type").Unsigned(0x83)
        .EndObject();
      continue;
    }
    std::string line = volume->DisplayName() + "\t" + EscapedText(HostPath(volume->DevicePath())) + "\t" +
                       std::to_string(volume->StartOffset()) + "\t" + std::to_string(volume->PartitionLength()) +
                       "\t0x83\n";
    std::fputs(line.c_str(), stdout);
  }
  if (json)
    std::fputs(document.EndArray().EndObject().Text().c_str(), stdout);
  return ExitSuccess;
}
