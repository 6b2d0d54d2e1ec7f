#pragma once
// What an inode means, beside its raw dump: for `stat` and `stat --json`.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TINode;

struct TTimeStamp
{
  int64_t Seconds = 0;
  std::optional<uint32_t> Nanoseconds; // when the larger record stores them
};

// "2026-12-22T08:00:00Z", or with nanoseconds "2026-12-22T08:00:00.123456789Z".
std::string IsoTime(const TTimeStamp& time);

struct TBlockRun
{
  uint64_t First = 0;
  uint64_t Count = 0;
};

struct TINodeFacts
{
  std::string Type; // "regular file", "directory", "symbolic link", ...
  uint64_t Size = 0;
  uint64_t AllocatedBytes = 0; // i_blocks, in bytes
  std::optional<std::string> Target;
  std::optional<uint32_t> Major, Minor;
  TTimeStamp Access, Change, Modification;
  std::optional<TTimeStamp> Creation;
  std::optional<int64_t> Deletion; // when set
  // How the data is found: "block map", "extent tree", "inline data", or
  // "none" (devices, fifos, sockets, fast links).
  std::string Map;
  bool Walked = false; // the blocks below are known (the map was walked)
  std::vector<TBlockRun> DataRuns; // in file order, contiguous blocks joined
  uint64_t DataBlocks = 0;
  uint64_t UnwrittenBlocks = 0; // of DataBlocks: allocated, not yet written (read as zeros)
  std::vector<uint64_t> PointerBlocks; // the indirect blocks, in walk order
  std::vector<std::string> AttributeNames; // in the record, then in the attribute block
};

TINodeFacts ReadINodeFacts(TINode& inode);

class TINodeRecord;
const char* TypeName(const TINodeRecord& rec);
// The owner as Linux stores it: the high halves sit at offsets 120 and 122.
uint32_t OwnerOf(const TINodeRecord& rec);
uint32_t GroupOf(const TINodeRecord& rec);
