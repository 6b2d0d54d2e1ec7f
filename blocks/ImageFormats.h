#pragma once
// The disk image formats, each found by what the file holds (its magic),
// never by its name: a file of none of them is a raw disk.
#include "blocks/BlockSource.h"
#include "blocks/OpenContext.h"
#include "platform/FileHandle.h"

#include <string>
#include <vector>

struct TImageFormat
{
  const char* Driver; // qemu's name for it, as backing formats are stored: "qcow2", "vpc"
  const char* Kind;   // the source's Kind(): "qcow2 image", "VHD image"
  // Whether file holds this format: a few bytes of its head (or tail) read.
  bool (*Recognises)(IBlockSource& file);
  // The virtual disk file holds; raises ESourceError naming the image.
  TSharedSource (*Open)(TSharedSource file, const TOpenContext& context);
};

// Every format known, in the order they are tried.
const std::vector<TImageFormat>& ImageFormats();

// The virtual disk the file holds when it is an image of a known format,
// else the file itself (a raw disk).
TSharedSource OpenImageFormat(TSharedSource file, const TOpenContext& context);

// An opened handle (an image, a device, a drive standing in) as the disk it
// holds: its host path anchors the names an image stores.
TSharedSource OpenDisk(TFileHandle handle);

// The driver name of a source OpenImageFormat gave: "raw" for the file itself.
std::string DriverOf(const IBlockSource& source);

// Whether the source is a file read through an image format.
bool IsImageFormat(const IBlockSource& source);
