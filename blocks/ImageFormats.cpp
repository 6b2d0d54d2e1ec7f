/*
 * Finds the reader for a disk by asking each table entry in turn whether it recognises the
 * content; a file that none claims comes back unchanged as a raw disk. The same table leads from
 * an opened source back to its driver name, so a format's KindName must equal the Kind() its
 * source reports.
 */
#include "blocks/ImageFormats.h"

#include "blocks/Qcow2Source.h"
#include "blocks/RawSource.h"
#include "blocks/VdiSource.h"
#include "blocks/VhdSource.h"
#include "blocks/VhdxSource.h"
#include "blocks/VmdkSource.h"

const std::vector<TImageFormat>& ImageFormats()
{
  static const std::vector<TImageFormat> formats = {
    {"qcow2", TQcow2Source::KindName, TQcow2Source::Recognises, TQcow2Source::Open},
    {"vdi", TVdiSource::KindName, TVdiSource::Recognises, TVdiSource::Open},
    {"vhdx", TVhdxSource::KindName, TVhdxSource::Recognises, TVhdxSource::Open},
    {"vmdk", TVmdkSource::KindName, TVmdkSource::Recognises, TVmdkSource::Open},
    // Last: its magic is in the file's last sector, where any other format's data may lie.
    {"vpc", TVhdSource::KindName, TVhdSource::Recognises, TVhdSource::Open},
  };
  return formats;
}

TSharedSource OpenImageFormat(TSharedSource file, const TOpenContext& context)
{
  for (const TImageFormat& format : ImageFormats())
    if (format.Recognises(*file))
      return format.Open(std::move(file), context);
  return file;
}

TSharedSource OpenDisk(TFileHandle handle)
{
  // Taken first, since the handle is moved away in the next statement.
  const std::string path = handle.HostPath();
  return OpenImageFormat(std::make_shared<TRawSource>(std::move(handle)), TOpenContext(path));
}

std::string DriverOf(const IBlockSource& source)
{
  const std::string kind = source.Kind();
  for (const TImageFormat& format : ImageFormats())
    if (kind == format.Kind)
      return format.Driver;
  return "raw";
}

bool IsImageFormat(const IBlockSource& source) { return DriverOf(source) != "raw"; }
