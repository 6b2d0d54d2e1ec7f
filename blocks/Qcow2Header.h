#pragma once
// The header of a qcow2 image (versions 2 and 3) with its extensions and
// snapshot table, read and checked against the file before anything is
// sized by it.
#include "blocks/BlockSource.h"

#include <cstdint>
#include <string>
#include <vector>

struct TQcow2Snapshot
{
  std::string Id;
  std::string Name;
  uint32_t Seconds = 0; // when it was taken, Unix time
};

struct TQcow2Header
{
  uint32_t Version = 0;
  uint32_t ClusterBits = 0;
  uint64_t VirtualSize = 0;
  uint32_t L1Entries = 0;
  uint64_t L1Offset = 0;
  uint64_t Incompatible = 0;
  bool ExtendedL2 = false; // 128-bit L2 entries with 32 subclusters each
  bool Zstd = false;       // compressed clusters are zstd, else raw deflate
  bool Dirty = false;      // refcounts not written back; the tables hold
  bool Corrupt = false;    // marked so by qemu; read as it stands
  std::string BackingFile;   // as stored, empty without one
  std::string BackingFormat; // from the header extension, empty when not said
  std::vector<TQcow2Snapshot> Snapshots;

  uint64_t ClusterBytes() const { return uint64_t{1} << ClusterBits; }
  uint64_t L2Entries() const { return ClusterBytes() / (ExtendedL2 ? 16 : 8); }
};

// Whether file starts with the qcow2 magic.
bool HasQcow2Magic(IBlockSource& file);
// Raises ESourceError naming the image for what cannot be read: an
// encrypted image, an external data file, unknown incompatible features,
// tables outside the file.
TQcow2Header ReadQcow2Header(IBlockSource& file);
