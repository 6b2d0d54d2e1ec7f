#pragma once
// A disk as a flat run of bytes: a raw image file or device, a partition's
// window of another source, a VM image format, an LVM2 logical volume, a LUKS
// container. Each is one small class behind this interface; they nest (a LUKS
// container in a partition of a qcow2 image) by holding the source below them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A read or write a source cannot do; the text names the source and the reason.
class ESourceError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// Bytes that a host file holds as they are: what a kernel copy can move.
struct TPlainRun
{
  int Descriptor;
  int64_t Offset;
  uint64_t Bytes;
};

// One (label, value) line of what a source is, for properties and scans.
using TSourceFacts = std::vector<std::pair<std::string, std::string>>;

class IBlockSource
{
public:
  virtual ~IBlockSource() = default;

  // What the source is ("image", "device", "partition", "qcow2", "LUKS2") and
  // the name messages call it by (the image's path, "disk.img partition 2").
  virtual std::string Kind() const = 0;
  virtual std::string Name() const = 0;
  // Bytes the source presents.
  virtual uint64_t Size() const = 0;
  // Fills buffer with bytes [offset, offset + bytes), which lie inside Size().
  // Raises ESourceError naming the source, the offset and the reason.
  virtual void Read(uint64_t offset, void* buffer, size_t bytes) = 0;

  // Only raw files, devices and windows of them are written; every other
  // source refuses ("disk.qcow2 is a qcow2 image: writing is not supported").
  virtual bool IsWritable() const { return false; }
  virtual void Write(uint64_t offset, const void* buffer, size_t bytes);
  // Why the source is not written, as Write raises it; the volume says it
  // before anything is tried.
  virtual std::string WriteRefusal() const;
  // Asks that what was written reach stable storage.
  virtual void Sync() {}

  // Where [offset, offset + bytes) lies as it is in a host file, when it does
  // (raw sources and windows of them); nothing where bytes are transformed.
  virtual std::optional<TPlainRun> Plain(uint64_t offset, uint64_t bytes) const;
  // What the source is, line by line ("format", "qcow2 version 3"), for
  // properties and `scan`; the source below adds its own lines after these.
  virtual TSourceFacts Facts() const { return {}; }
  // Bytes the source takes where it is stored (an image file's allocation),
  // for "1.3 GiB on disk"; a source that cannot tell gives its size.
  virtual uint64_t StoredBytes() const { return Size(); }
};

using TSharedSource = std::shared_ptr<IBlockSource>;

using TBlockSourcePtr = std::unique_ptr<IBlockSource>;
