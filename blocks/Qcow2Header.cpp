/*
 * Reads a qcow2 header into a TQcow2Header and raises an error for one that cannot be used.
 * ReadQcow2Header takes the fixed fields first, settles the version and feature bits, then checks
 * the cluster size, and only then works out table sizes from it. The backing name, the extensions
 * and the snapshot list come last, their strings fetched through ReadText. The image reader relies
 * on these checks: it shifts by ClusterBits and indexes the L1 table without testing again.
 */
#include "blocks/Qcow2Header.h"

#include "blocks/ByteOrder.h"
#include "blocks/ImageTables.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr uint32_t Magic = 0x514649FB; // "QFI\xfb"
constexpr size_t Version2Bytes = 72;
constexpr uint32_t MinClusterBits = 9;  // as qemu: 512 bytes
constexpr uint32_t MaxClusterBits = 21; // to 2 MiB
// qemu's own limits: they bound what a hostile header makes us allocate.
constexpr uint64_t MaxL1Bytes = 32 << 20;
constexpr uint32_t MaxBackingName = 1023;
constexpr uint32_t MaxSnapshots = 65536;
constexpr uint64_t MaxSnapshotTableBytes = 64 << 20;
constexpr size_t MaxExtensionBytes = 1 << 20;

constexpr uint64_t IncompatDirty = 1 << 0;
constexpr uint64_t IncompatCorrupt = 1 << 1;
constexpr uint64_t IncompatDataFile = 1 << 2;
constexpr uint64_t IncompatCompression = 1 << 3;
constexpr uint64_t IncompatExtendedL2 = 1 << 4;
constexpr uint64_t IncompatKnown =
  IncompatDirty | IncompatCorrupt | IncompatDataFile | IncompatCompression | IncompatExtendedL2;

// Being 0, this type also ends the walk when it runs into zero padding.
constexpr uint32_t ExtensionEnd = 0;
constexpr uint32_t ExtensionBackingFormat = 0xE2792ACA;

// The range is checked against the file before the string is sized, so a length running past the
// end costs no allocation. The bytes are kept as stored, with no terminator looked for.
std::string ReadText(IBlockSource& file, uint64_t offset, uint32_t bytes, const std::string& what)
{
  CheckTable(file, offset, bytes, what);
  std::string text(bytes, '\0');
  file.Read(offset, text.data(), bytes);
  return text;
}

void ReadExtensions(IBlockSource& file, uint64_t from, uint64_t end, TQcow2Header& header)
{
  uint8_t head[8];
  // Extensions lie in the first cluster, between the header and anything else.
  for (uint64_t at = from; at + sizeof head <= end;) {
    // A file shorter than its first cluster ends the walk quietly instead of raising an error.
    if (!ReadIfInside(file, at, head, sizeof head))
      return;
    const uint32_t type = GetBE32(head), length = GetBE32(head + 4);
    if (type == ExtensionEnd)
      return;
    at += sizeof head;
    // The head is already skipped and the loop condition kept it within end, so end - at cannot
    // wrap. Comparing lengths this way also avoids adding an unchecked length to an offset.
    if (length > MaxExtensionBytes || length > end - at)
      RaiseDamaged(file, "a qcow2 header extension runs past the first cluster");
    if (type == ExtensionBackingFormat)
      header.BackingFormat = ReadText(file, at, length, "backing format name");
    // The data is padded to 8 bytes: a length of 5 moves on by 8, a length of 8 by 8 too. Types
    // not known here are skipped the same way, and if the padding passes end the loop stops.
    at += (uint64_t{length} + 7) & ~uint64_t{7};
  }
}

// Entries vary in length, so each can be found only by walking those before it. An entry is 40
// fixed bytes, extra data, the id, the name, then padding to a multiple of 8. From an aligned
// start, 16 extra bytes, a 1-byte id and a 4-byte name end at 61, and the next entry begins at 64.
void ReadSnapshots(IBlockSource& file, uint64_t offset, uint32_t count, TQcow2Header& header)
{
  if (count > MaxSnapshots)
    RaiseDamaged(file, "the qcow2 header counts " + std::to_string(count) + " snapshots");
  constexpr size_t FixedBytes = 40;
  uint64_t at = offset;
  for (uint32_t i = 0; i < count; ++i) {
    std::array<uint8_t, FixedBytes> fixed{};
    CheckTable(file, at, FixedBytes, "snapshot table");
    file.Read(at, fixed.data(), FixedBytes);
    const uint16_t idBytes = GetBE16(fixed.data() + 12), nameBytes = GetBE16(fixed.data() + 14);
    const uint32_t extraBytes = GetBE32(fixed.data() + 36);
    // The extra data is stepped over, not read, so its 32-bit length causes no allocation.
    at += FixedBytes + uint64_t{extraBytes};
    TQcow2Snapshot snapshot;
    snapshot.Seconds = GetBE32(fixed.data() + 16);
    snapshot.Id = ReadText(file, at, idBytes, "snapshot table");
    snapshot.Name = ReadText(file, at + idBytes, nameBytes, "snapshot table");
    at = (at + idBytes + nameBytes + 7) & ~uint64_t{7};
    // Tested after each entry, because the size of the table is stored nowhere that this code
    // reads and only adds up during the walk.
    if (at - offset > MaxSnapshotTableBytes)
      RaiseDamaged(file, "the qcow2 snapshot table is larger than 64 MiB");
    header.Snapshots.push_back(std::move(snapshot));
  }
}

} // namespace

bool HasQcow2Magic(IBlockSource& file)
{
  uint8_t magic[4];
  return ReadIfInside(file, 0, magic, sizeof magic) && GetBE32(magic) == Magic;
}

// The magic is not tested here; HasQcow2Magic answers that separately. Fields are big-endian and
// taken at fixed offsets from one buffer.
TQcow2Header ReadQcow2Header(IBlockSource& file)
{
  std::array<uint8_t, 112> raw{};
  CheckTable(file, 0, Version2Bytes, "qcow2 header");
  // Only the 72 bytes of version 2 must exist. In a shorter file than the buffer the remaining
  // bytes stay zero.
  file.Read(0, raw.data(), std::min<uint64_t>(raw.size(), file.Size()));
  TQcow2Header header;
  header.Version = GetBE32(raw.data() + 4);
  if (header.Version != 2 && header.Version != 3)
    RaiseDamaged(file, "qcow2 version " + std::to_string(header.Version) + " is not supported (only 2 and 3)");
  const uint64_t backingOffset = GetBE64(raw.data() + 8);
  const uint32_t backingBytes = GetBE32(raw.data() + 16);
  header.ClusterBits = GetBE32(raw.data() + 20);
  header.VirtualSize = GetBE64(raw.data() + 24);
  const uint32_t encryption = GetBE32(raw.data() + 32);
  header.L1Entries = GetBE32(raw.data() + 36);
  header.L1Offset = GetBE64(raw.data() + 40);
  const uint32_t snapshotCount = GetBE32(raw.data() + 60);
  const uint64_t snapshotOffset = GetBE64(raw.data() + 64);

  // Version 2 has no feature bits or length field, so Incompatible stays 0, which leaves every
  // optional feature off, and extensions start at byte 72.
  uint64_t headerBytes = Version2Bytes;
  if (header.Version == 3) {
    header.Incompatible = GetBE64(raw.data() + 72);
    headerBytes = GetBE32(raw.data() + 100);
    if (headerBytes < 104 || headerBytes > file.Size())
      RaiseDamaged(file, "the qcow2 header's length (" + std::to_string(headerBytes) + " bytes) is not possible");
    // The type is the byte at 104, so it belongs to the header only when the header is longer than
    // that. Without the feature bit, or with type 0, clusters are deflate.
    if (header.Incompatible & IncompatCompression)
      header.Zstd = headerBytes > 104 && raw[104] == 1;
    if ((header.Incompatible & IncompatCompression) && headerBytes > 104 && raw[104] > 1)
      RaiseDamaged(file, "qcow2 compression type " + std::to_string(raw[104]) + " is not supported");
  }
  if (encryption != 0)
    RaiseDamaged(file, "the qcow2 image is encrypted (" + std::string(encryption == 2 ? "LUKS" : "AES") +
                         "): encrypted images are not supported");
  if (header.Incompatible & IncompatDataFile)
    RaiseDamaged(file, "the qcow2 image keeps its data in an external file: not supported");
  // The external data file bit counts as known because the test above has already refused it with
  // its own message.
  if (const uint64_t unknown = header.Incompatible & ~IncompatKnown)
    RaiseDamaged(file, "the qcow2 image has incompatible features not supported (mask 0x" + [&] {
      char hex[20];
      std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(unknown));
      return std::string(hex);
    }() + ")");
  header.ExtendedL2 = header.Incompatible & IncompatExtendedL2;
  header.Dirty = header.Incompatible & IncompatDirty;
  header.Corrupt = header.Incompatible & IncompatCorrupt;

  // Must come before ClusterBytes is called, which shifts by this value: a shift of 64 or more is
  // undefined.
  if (header.ClusterBits < MinClusterBits || header.ClusterBits > MaxClusterBits)
    RaiseDamaged(file, "qcow2 cluster bits " + std::to_string(header.ClusterBits) + " are not possible");
  // With 32 subclusters to a cluster, 16 KiB is the size at which each is a 512-byte sector.
  if (header.ExtendedL2 && header.ClusterBits < 14)
    RaiseDamaged(file, "the qcow2 image has subclusters in clusters smaller than 16 KiB");
  const uint64_t cluster = header.ClusterBytes();
  // The L1 table must cover the whole virtual disk.
  const uint64_t l2Covers = cluster * header.L2Entries();
  // Rounds up without adding to VirtualSize, which could wrap for a huge value. With 64 KiB
  // clusters and 8-byte entries, one L1 entry covers 512 MiB, so 10 GiB needs 20 entries and one
  // byte more needs 21.
  const uint64_t needed = header.VirtualSize / l2Covers + (header.VirtualSize % l2Covers != 0);
  if (needed > header.L1Entries)
    RaiseDamaged(file, "the qcow2 L1 table (" + std::to_string(header.L1Entries) + " entries) is too small for " +
                         std::to_string(header.VirtualSize) + " bytes");
  if (uint64_t{header.L1Entries} * 8 > MaxL1Bytes)
    RaiseDamaged(file, "the qcow2 L1 table (" + std::to_string(header.L1Entries) + " entries) is too large");
  if (header.L1Offset % cluster != 0)
    RaiseDamaged(file, "the qcow2 L1 table at offset " + std::to_string(header.L1Offset) + " is not aligned");
  CheckTable(file, header.L1Offset, uint64_t{header.L1Entries} * 8, "qcow2 L1 table");

  // An offset of 0 means that there is no backing file, whatever the length field says.
  if (backingOffset != 0) {
    if (backingBytes > MaxBackingName)
      RaiseDamaged(file, "the qcow2 backing file name is " + std::to_string(backingBytes) + " bytes long");
    header.BackingFile = ReadText(file, backingOffset, backingBytes, "backing file name");
  }
  // The backing name may share the first cluster with the extensions, so the walk stops where the
  // name starts, or at the cluster's end if that comes first.
  ReadExtensions(file, headerBytes, std::min<uint64_t>(cluster, backingOffset ? backingOffset : cluster),
                 header);
  ReadSnapshots(file, snapshotOffset, snapshotCount, header);
  return header;
}
