/*
 * Recognises content by trying the ext probe first, then the LUKS header, then the LVM label; the
 * first match wins.
 */
#include "discovery/DiskContent.h"

#include "blocks/ImageFormats.h"
#include "blocks/LuksHeader.h"
#include "blocks/LvmLabel.h"
#include "blocks/WindowSource.h"
#include "discovery/FilesystemProbe.h"
#include "platform/FileHandle.h"

TDiskContent RecogniseContent(IBlockSource& disk, int64_t offset, int64_t length)
{
  if (std::string kind = ProbeExtFilesystem(disk, offset, length); !kind.empty())
    return {TContentKind::Filesystem, std::move(kind)};
  // Checked before the casts below, which would turn a negative value into a huge unsigned one.
  if (offset < 0 || length <= 0)
    return {};
  // A window of the caller's disk for the containers' readers; it owns nothing.
  TWindowSource part(std::shared_ptr<IBlockSource>(std::shared_ptr<IBlockSource>(), &disk),
                     static_cast<uint64_t>(offset), static_cast<uint64_t>(length), "partition", disk.Name());
  // A source error while reading the headers counts as nothing recognised, so a scan can go on.
  try {
    if (const auto luks = ReadLuksHeader(part))
      return {TContentKind::LuksContainer, luks->Kind()};
    if (ReadLvmLabel(part))
      return {TContentKind::PhysicalVolume, "LVM2 PV"};
  } catch (const ESourceError&) {
  }
  return {};
}

TSharedSource OpenDriveDisk(const TFileHandle& device)
{
  // OpenDisk takes over the handle it is given, so it gets a duplicate.
  TFileHandle copy = device.Duplicate();
  if (!copy.IsOpen())
    throw ESourceError(device.Name() + ": cannot be read");
  return OpenDisk(std::move(copy));
}
