/*
 * Serves reads of the virtual disk by translating each cluster through two levels of tables. The
 * constructor loads the whole L1 table and opens the backing file; L2 tables are fetched on demand
 * through a cache. Map classifies one cluster, and Read picks the path for its kind: the file
 * itself, zeros, the decompressor, single subclusters, or the layer below. Plain uses the same
 * mapping to tell whether a range is one unbroken piece of the file.
 */
#include "blocks/Qcow2Source.h"

#include "blocks/ByteOrder.h"
#include "blocks/Decompress.h"
#include "blocks/ImageFormats.h"
#include "blocks/SourceBounds.h"

#include <algorithm>
#include <cstring>

namespace {

// Masking drops the flag bits around the offset, so an entry with only flags set gives 0, which
// stands for nothing allocated.
constexpr uint64_t OffsetMask = 0x00FFFFFFFFFFFE00ull; // bits 9 to 55 of an L1 or L2 entry
constexpr uint64_t CompressedFlag = 1ull << 62;
constexpr uint64_t ZeroFlag = 1ull;
constexpr uint32_t AllSubclusters = 0xFFFFFFFFu;
constexpr int Subclusters = 32;
// Enough L2 tables for 32 GiB of the disk with 64 KiB clusters: a table of
// 8192 entries maps 512 MiB.
constexpr size_t L2CacheBytes = 4 << 20;

std::string Hex(uint64_t value)
{
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

} // namespace

TSharedSource TQcow2Source::Open(TSharedSource file, const TOpenContext& context)
{
  return std::make_shared<TQcow2Source>(std::move(file), context);
}

// File has to stay declared before Header, since members are initialised in that order and the
// header is read through File. ReadQcow2Header has already bounded the L1 size and checked its
// place in the file.
TQcow2Source::TQcow2Source(TSharedSource file, const TOpenContext& context)
  : File(std::move(file)), Header(ReadQcow2Header(*File)), L2Cache(L2CacheBytes)
{
  std::vector<uint8_t> raw(size_t{Header.L1Entries} * 8);
  File->Read(Header.L1Offset, raw.data(), raw.size());
  L1.resize(Header.L1Entries);
  for (size_t i = 0; i < L1.size(); ++i)
    L1[i] = GetBE64(raw.data() + 8 * i) & OffsetMask;
  if (!Header.BackingFile.empty())
    Backing = context.OpenNamed(Header.BackingFile, "backing file", Header.BackingFormat);
}

// Tables are cached under their file offset, and only after the checks below, so a cached one
// needs no second check. The words are kept unmasked because Map needs their flags. With extended
// entries a table alternates entry and bitmap words.
TTableCache::TTable TQcow2Source::L2Table(uint64_t offset) const
{
  if (auto table = L2Cache.Find(offset))
    return table;
  const uint64_t bytes = Header.ClusterBytes();
  if (offset % bytes != 0)
    RaiseDamaged(*File, "the qcow2 L2 table at offset " + std::to_string(offset) + " is not aligned");
  CheckTable(*File, offset, bytes, "qcow2 L2 table");
  std::vector<uint8_t> raw(bytes);
  File->Read(offset, raw.data(), raw.size());
  std::vector<uint64_t> table(bytes / 8);
  for (size_t i = 0; i < table.size(); ++i)
    table[i] = GetBE64(raw.data() + 8 * i);
  return L2Cache.Insert(offset, std::move(table));
}

// The cluster must lie inside the virtual disk, as L1 is indexed without a test; the header check
// guarantees enough entries for that. With 64 KiB clusters and extended entries a table maps 4096
// clusters, so cluster 5000 uses L1 entry 1 and words 1808 and 1809 of its table.
TQcow2Source::TCluster TQcow2Source::Map(uint64_t cluster) const
{
  const uint64_t perTable = Header.L2Entries();
  const uint64_t l2 = L1[cluster / perTable];
  if (l2 == 0)
    return {};
  const auto table = L2Table(l2);
  const size_t index = (cluster % perTable) * (Header.ExtendedL2 ? 2 : 1);
  const uint64_t entry = (*table)[index];
  TCluster result;
  // Tested first, since the other bits of a compressed entry have a different layout and its
  // offset need not be aligned to a cluster.
  if (entry & CompressedFlag) {
    // The low bits hold the stream's offset, the next ones its length in
    // 512-byte sectors less one, counted from the offset's own sector.
    const uint32_t shift = 62 - (Header.ClusterBits - 8);
    result.Kind = TCluster::Compressed;
    result.Host = entry & ((1ull << shift) - 1);
    const uint64_t sectors = ((entry >> shift) & ((1ull << (Header.ClusterBits - 8)) - 1)) + 1;
    // With 64 KiB clusters the shift is 54. A stream at offset 1000 spanning 2 sectors has 1024 -
    // 488 = 536 bytes at most, since it starts 488 bytes into its first sector.
    result.Stored = sectors * 512 - (result.Host & 511);
    return result;
  }
  result.Host = entry & OffsetMask;
  if (result.Host % Header.ClusterBytes() != 0)
    RaiseDamaged(*File, "the qcow2 cluster at offset " + std::to_string(result.Host) + " is not aligned");
  if (!Header.ExtendedL2) {
    // The zero flag wins over an offset, so a cluster that has space in the file but is marked
    // zero still reads as zeros. In version 2 the flag is not honoured and the offset alone
    // decides.
    result.Kind = entry & ZeroFlag && Header.Version >= 3 ? TCluster::Zero
                  : result.Host == 0                      ? TCluster::Hole
                                                          : TCluster::Data;
    return result;
  }
  // The low half has a bit for each subcluster stored in the file, the high half for each that
  // reads as zeros. One with neither bit comes from the layer below, and one with both is refused.
  const uint64_t bitmap = (*table)[index + 1];
  result.Allocated = static_cast<uint32_t>(bitmap);
  result.Zeros = static_cast<uint32_t>(bitmap >> 32);
  if (result.Host == 0 && result.Allocated != 0)
    RaiseDamaged(*File, "a qcow2 cluster without data has allocated subclusters (L2 entry " + Hex(entry) + ")");
  if (result.Allocated & result.Zeros)
    RaiseDamaged(*File, "a qcow2 subcluster is both allocated and zero (bitmap " + Hex(bitmap) + ")");
  // Uniform bitmaps become the plain kinds, so that Read can join such clusters with their
  // neighbours and Plain can accept the full ones.
  if (result.Allocated == AllSubclusters)
    result.Kind = TCluster::Data;
  else if (result.Zeros == AllSubclusters)
    result.Kind = TCluster::Zero;
  else if (result.Allocated == 0 && result.Zeros == 0)
    result.Kind = TCluster::Hole;
  else
    result.Kind = TCluster::Subclusters;
  return result;
}

// The backing disk may be smaller than this one, and what lies past its end reads as zeros. With a
// 1 MiB backing disk, 8192 bytes read from 4096 before its end are half backing data, half zeros.
void TQcow2Source::ReadBelow(uint64_t offset, uint8_t* buffer, size_t bytes)
{
  const uint64_t below = Backing ? std::min(Backing->Size(), Size()) : 0;
  const size_t there = offset < below ? static_cast<size_t>(std::min<uint64_t>(bytes, below - offset)) : 0;
  if (there > 0)
    Backing->Read(offset, buffer, there);
  std::memset(buffer + there, 0, bytes - there);
}

// A cluster can only be decompressed whole, so the last one is kept and small reads in sequence
// decompress it once. The range asked for must stay within that one cluster.
void TQcow2Source::ReadCompressed(const TCluster& cluster, uint64_t within, uint8_t* buffer, size_t bytes)
{
  if (CompressedAt != cluster.Host) {
    const uint64_t fileBytes = File->Size();
    // Reports a stream starting past the end of the file, for which the subtraction below would
    // wrap.
    if (cluster.Host >= fileBytes)
      CheckTable(*File, cluster.Host, cluster.Stored, "compressed qcow2 cluster");
    // The last stream of a file may end before its last sector does.
    Stream.resize(static_cast<size_t>(std::min(cluster.Stored, fileBytes - cluster.Host)));
    File->Read(cluster.Host, Stream.data(), Stream.size());
    Decompressed.resize(Header.ClusterBytes());
    // The old content is about to be overwritten. Forgetting its offset first means that a failure
    // cannot leave a half-filled buffer to be taken for a valid cluster later.
    CompressedAt = UINT64_MAX;
    const bool done = Header.Zstd ? ZstdDecompress(Stream.data(), Stream.size(), Decompressed.data(),
                                                   Decompressed.size())
                                  : Inflate(Stream.data(), Stream.size(), Decompressed.data(),
                                            Decompressed.size(), false);
    if (!done)
      RaiseDamaged(*File, "the compressed qcow2 cluster at offset " + std::to_string(cluster.Host) +
                            " does not decompress");
    CompressedAt = cluster.Host;
  }
  std::memcpy(buffer, Decompressed.data() + within, bytes);
}

// Covers part of a single cluster, one subcluster at a time. With 64 KiB clusters a subcluster is
// 2048 bytes, so 2000 bytes from position 3000 split into 1096 from subcluster 1 and 904 from
// subcluster 2.
void TQcow2Source::ReadSubclusters(const TCluster& cluster, uint64_t offset, uint8_t* buffer, size_t bytes)
{
  const uint64_t sub = Header.ClusterBytes() / Subclusters;
  const uint64_t start = offset & (Header.ClusterBytes() - 1);
  for (uint64_t at = start; at < start + bytes;) {
    const int i = static_cast<int>(at / sub);
    const size_t n = static_cast<size_t>(std::min((uint64_t(i) + 1) * sub, start + bytes) - at);
    uint8_t* to = buffer + (at - start);
    if (cluster.Allocated >> i & 1)
      File->Read(cluster.Host + at, to, n);
    else if (cluster.Zeros >> i & 1)
      std::memset(to, 0, n);
    else
      ReadBelow(offset + (at - start), to, n);
    at += n;
  }
}

void TQcow2Source::Read(uint64_t offset, void* buffer, size_t bytes)
{
  CheckInside(*this, offset, bytes);
  auto* out = static_cast<uint8_t*>(buffer);
  const uint64_t clusterBytes = Header.ClusterBytes();
  while (bytes > 0) {
    const TCluster first = Map(offset >> Header.ClusterBits);
    const uint64_t within = offset & (clusterBytes - 1);
    // The first run stops at the cluster's end. If bytes remain, the next run therefore starts on
    // a cluster boundary, which the joining below depends on.
    size_t run = static_cast<size_t>(std::min<uint64_t>(bytes, clusterBytes - within));
    if (first.Kind == TCluster::Compressed) {
      ReadCompressed(first, within, out, run);
    } else if (first.Kind == TCluster::Subclusters) {
      ReadSubclusters(first, offset, out, run);
    } else {
      // Neighbours of the same kind (data following on in the file) are one read.
      while (run < bytes) {
        const TCluster next = Map((offset + run) >> Header.ClusterBits);
        // Zeros and holes join on kind alone, as their content does not depend on a place in this
        // file. Data must also follow on in the file, or one read would return the wrong clusters.
        if (next.Kind != first.Kind || (first.Kind == TCluster::Data && next.Host != first.Host + within + run))
          break;
        run += static_cast<size_t>(std::min<uint64_t>(bytes - run, clusterBytes));
      }
      if (first.Kind == TCluster::Data)
        File->Read(first.Host + within, out, run);
      else if (first.Kind == TCluster::Zero)
        std::memset(out, 0, run);
      else
        ReadBelow(offset, out, run);
    }
    out += run;
    offset += run;
    bytes -= run;
  }
}

std::optional<TPlainRun> TQcow2Source::Plain(uint64_t offset, uint64_t bytes) const
{
  // An empty range is refused too: at the very end of the disk it would pass the other tests and
  // have Map look up a cluster that does not exist.
  if (offset > Size() || bytes > Size() - offset || bytes == 0)
    return std::nullopt;
  const uint64_t clusterBytes = Header.ClusterBytes();
  const TCluster first = Map(offset >> Header.ClusterBits);
  if (first.Kind != TCluster::Data)
    return std::nullopt;
  const uint64_t host = first.Host + (offset & (clusterBytes - 1));
  // Starts at the first cluster boundary after offset: with 64 KiB clusters, offset 70000 gives
  // 131072. Each later cluster must be data at the matching place in the file.
  for (uint64_t at = (offset | (clusterBytes - 1)) + 1; at < offset + bytes; at += clusterBytes) {
    const TCluster next = Map(at >> Header.ClusterBits);
    if (next.Kind != TCluster::Data || next.Host != host + (at - offset))
      return std::nullopt;
  }
  // The file is a source itself, so it has the last word on whether its bytes are plain.
  return File->Plain(host, bytes);
}

TSourceFacts TQcow2Source::Facts() const
{
  TSourceFacts facts = {ImageLine("qcow2", *this, *File), {"version", std::to_string(Header.Version)},
                        {"cluster size", BytesText(Header.ClusterBytes())}};
  if (Header.ExtendedL2)
    facts.emplace_back("subclusters", "32 a cluster (extended L2 entries)");
  facts.emplace_back("compression type", Header.Zstd ? "zstd" : "zlib");
  if (Backing) {
    std::string chain = Header.BackingFile + " (" + DriverOf(*Backing) + ")";
    // The backing image's own chain is appended, so the line names every layer below: an overlay
    // on mid.qcow2, itself on base.qcow2, lists mid first, then base.
    for (const auto& [label, value] : Backing->Facts())
      if (label == "backing chain")
        chain += ", " + value;
    facts.emplace_back("backing chain", chain);
  }
  if (!Header.Snapshots.empty()) {
    std::string names;
    for (const TQcow2Snapshot& s : Header.Snapshots)
      names += (names.empty() ? "" : ", ") + (s.Name.empty() ? s.Id : s.Name);
    facts.emplace_back("internal snapshots", std::to_string(Header.Snapshots.size()) + " (" + names +
                                               "), not opened: the active layer is read");
  }
  // Only one state is given, and corrupt takes precedence when both marks are set.
  if (Header.Corrupt)
    facts.emplace_back("state", "marked corrupt by qemu");
  else if (Header.Dirty)
    facts.emplace_back("state", "not closed cleanly (refcounts to be rebuilt)");
  return facts;
}
