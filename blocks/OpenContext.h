#pragma once
// Where an image finds the files it names (a backing file, a parent, an
// extent): by the name it stores, relative to the image's own folder unless
// absolute, as qemu-img follows them; a chain ends at MaxDepth files.
#include "blocks/BlockSource.h"

#include <string>

class TOpenContext
{
public:
  // Longer than any chain made on purpose; ends a loop of images.
  static constexpr int MaxDepth = 16;

  // path: the host path of the image being opened; depth: how many images
  // above it name it.
  explicit TOpenContext(std::string path, int depth = 0) : ImagePath(std::move(path)), Level(depth) {}

  const std::string& Path() const { return ImagePath; }
  int Depth() const { return Level; }

  // The host path of a name the image stores.
  std::string Resolve(const std::string& name) const;
  // Opens read-only the file the image names as what ("backing file",
  // "parent", "extent"): format "raw" as its bytes stand, empty by its
  // content, else by its content, which must be that format (qemu's driver
  // name: "qcow2", "vmdk", "vpc", "vhdx", "vdi"). Raises ESourceError naming
  // the image and the file when it is missing or the chain is too long.
  TSharedSource OpenNamed(const std::string& name, const std::string& what, const std::string& format) const;

private:
  std::string ImagePath;
  int Level;
};
