#include "discovery/DiskContent.h"

#include "blocks/ImageFormats.h"
#include "discovery/FilesystemProbe.h"
#include "platform/FileHandle.h"

TDiskContent RecogniseContent(IBlockSource& disk, int64_t offset, int64_t length)
{
  if (std::string kind = ProbeExtFilesystem(disk, offset, length); !kind.empty())
    return {TContentKind::Filesystem, std::move(kind)};
  return {};
}

TSharedSource OpenDriveDisk(const TFileHandle& device)
{
  TFileHandle copy = device.Duplicate();
  if (!copy.IsOpen())
    throw ESourceError(device.Name() + ": cannot be read");
  return OpenDisk(std::move(copy));
}
