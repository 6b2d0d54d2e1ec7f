/*
 * Opens the files an image names, giving each one that is not plain raw a context one level
 * deeper, so that names inside it resolve against its own folder and a chain that loops runs out
 * of levels.
 */
#include "blocks/OpenContext.h"

#include "blocks/ImageFormats.h"
#include "blocks/RawSource.h"
#include "platform/ErrorCodes.h"
#include "platform/FileHandle.h"

#include <cstring>

std::string TOpenContext::Resolve(const std::string& name) const
{
  if (name.empty() || name[0] == '/')
    return name;
  const size_t slash = ImagePath.find_last_of('/');
  // An image at /img/a.qcow2 naming base.img gives /img/base.img; an image path without a slash
  // leaves the name relative to the working directory.
  return slash == std::string::npos ? name : ImagePath.substr(0, slash + 1) + name;
}

TSharedSource TOpenContext::OpenNamed(const std::string& name, const std::string& what,
                                      const std::string& format) const
{
  if (name.empty())
    throw ESourceError(ImagePath + ": the " + what + " has no name");
  // The first image has level 0, so level 15 is the last that can be opened. This is tested before
  // the file is touched.
  if (Level + 1 >= MaxDepth)
    throw ESourceError(ImagePath + ": the " + what + " " + name + " is more than " + std::to_string(MaxDepth) +
                       " images deep (a loop of images?)");
  const std::string path = Resolve(name);
  // A host path only: a stored name never reaches the drive names of the
  // device table, nor asks for authorization.
  TFileHandle handle;
  if (!handle.OpenHostFile(path))
    throw ESourceError(ImagePath + ": the " + what + " " + name + " cannot be opened" +
                       (path == name ? "" : " (" + path + ")") + ": " + std::strerror(LastErrno()));
  auto raw = std::make_shared<TRawSource>(std::move(handle));
  // The content of a file declared raw is not probed, so bytes that look like an image header are
  // still plain data.
  if (format == "raw")
    return raw;
  TSharedSource opened = OpenImageFormat(raw, TOpenContext(path, Level + 1));
  if (!format.empty() && DriverOf(*opened) != format)
    throw ESourceError(ImagePath + ": the " + what + " " + name + " is not a " + format + " image");
  return opened;
}
